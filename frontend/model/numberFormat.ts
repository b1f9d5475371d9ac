// Numbers of the estimate as the user reads them, and the one rounding to
// cents that every amount goes through: each line's amounts are rounded
// first and every sum is formed from those cents, so a printed sum is always
// the sum of the printed figures it sums.

const upToTwoDecimals = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });
const money = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true });

/** Whole cents, halves upward; 0 for what is not finite. */
export function cents(value: number): number {
  return Number.isFinite(value) ? Math.round(value * 100) : 0;
}

/** Rounded to 2 decimals, halves upward. */
export function roundCents(value: number): number {
  return cents(value) / 100;
}

/** The sum of the amounts each rounded to cents, exact in cents. */
export function sumCents(amounts: Iterable<number>): number {
  let total = 0;
  for (const amount of amounts) total += cents(amount);
  return total / 100;
}

/** The tax on an amount already in cents, itself rounded to cents. */
export function taxOn(amount: number, taxPercent: number): number {
  return Number.isFinite(taxPercent) ? roundCents((amount * taxPercent) / 100) : 0;
}

export function formatQuantity(value: number): string {
  return upToTwoDecimals.format(value);
}

/** An amount in the user's locale: grouped, two decimals. */
export function formatMoney(value: number): string {
  return `$${money.format(value)}`;
}

/** Price cells: "-" for nothing charged. */
export function formatPriceCell(value: number): string {
  return value === 0 ? '-' : formatMoney(value);
}

export function formatPercentCell(value: number): string {
  return value === 0 ? '-' : `${value}%`;
}
