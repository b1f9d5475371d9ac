// Which colours a stored value may hold, read one way everywhere: on the
// canvas a file's value is checked before it reaches the renderer, in the
// style editors it is turned into what the colour chooser takes.

const HEX6 = /^#?[0-9a-f]{6}$/i;
const CSS_COLOUR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([^()]*\)|[a-z]+)$/i;

/** A CSS colour, or six hexadecimal digits with or without "#"; else the fallback. */
export function colourOf(v: unknown, fallback: string): string {
  if (typeof v !== 'string') return fallback;
  const t = v.trim();
  if (HEX6.test(t)) return t.startsWith('#') ? t : `#${t}`;
  return CSS_COLOUR.test(t) ? t : fallback;
}

/** "#" and six lower-case hexadecimal digits, as the colour chooser writes them. */
export function normaliseColour(value: string): string {
  const hex = value.trim().replace(/^#/, '').toLowerCase();
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex;
  return HEX6.test(full) ? `#${full}` : '#000000';
}
