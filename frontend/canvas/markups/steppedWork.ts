// Work over every markup of a page that gives the thread back between steps:
// run to its end at once on a small page, or for a bounded time per task on
// one of 100,000, where a single pass holds the window for half a second.

/** Work that yields between steps of at most STEP_ITEMS items and returns its result. */
export type Steps<T> = Generator<void, T, void>;

/** Items handled between two looks at the clock. */
export const STEP_ITEMS = 500;

/** Whether a loop at item count `n` should give a step's end. */
export const stepEnds = (n: number): boolean => n % STEP_ITEMS === 0;

export function finish<T>(steps: Steps<T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** Runs steps until the budget is spent (at least one); answers the result once the work has ended. */
export function advance<T>(steps: Steps<T>, now: () => number, budgetMs: number): { done: true; value: T } | { done: false } {
  const start = now();
  for (;;) {
    const step = steps.next();
    if (step.done) return { done: true, value: step.value };
    if (now() - start >= budgetMs) return { done: false };
  }
}
