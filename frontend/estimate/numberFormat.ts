// Numbers of the estimate as the user reads them, and the one rounding to
// cents that every total goes through.

const upToTwoDecimals = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });
const exactlyTwoDecimals = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** Rounded to 2 decimals, halves upward. */
export function roundCents(value: number): number {
  return Math.round(value * 100) / 100;
}

export function formatQuantity(value: number): string {
  return upToTwoDecimals.format(value);
}

export function formatMoney(value: number): string {
  return `$${exactlyTwoDecimals.format(value)}`;
}

/** Price cells: "-" for nothing charged. */
export function formatPriceCell(value: number): string {
  return value === 0 ? '-' : `$${value.toFixed(2)}`;
}

export function formatPercentCell(value: number): string {
  return value === 0 ? '-' : `${value}%`;
}
