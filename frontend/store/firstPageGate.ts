// Work started by an open that would compete with the opened page for the
// core and for the window's thread (reading the document's text) waits until
// that page has been shown. The core renders that page alone then, and the
// text's answer is not handled while the page's image arrives. A page that
// never shows (a hidden window, a failed render) holds nothing for long.

/** The longest an open's background work waits for its page to show. */
export const FIRST_PAGE_WAIT_MS = 5000;

interface Waiter {
  page: string;
  done: () => void;
}

export class FirstPageGate {
  private waiting: Waiter[] = [];

  constructor(
    private readonly currentPage: () => string | null,
    private readonly waitMs = FIRST_PAGE_WAIT_MS,
  ) {}

  /** Resolves once `page` has shown, once another page shows in its place, or after the wait. */
  until(page: string): Promise<void> {
    return new Promise((resolve) => {
      const waiter: Waiter = { page, done: () => {} };
      const timer = setTimeout(() => waiter.done(), this.waitMs);
      waiter.done = () => {
        clearTimeout(timer);
        this.waiting = this.waiting.filter((w) => w !== waiter);
        resolve();
      };
      this.waiting.push(waiter);
    });
  }

  /** A page was drawn on screen: it ends the waits for it and for pages no longer current. */
  shown(page: string): void {
    const current = this.currentPage();
    for (const waiter of [...this.waiting]) if (waiter.page === page || waiter.page !== current) waiter.done();
  }
}
