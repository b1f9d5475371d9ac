// Long drawing work runs a slice per task: a timer slot that holds at most one
// waiting slice, so a slow frame rate does not slow the work, and a slice
// asked for twice runs once.
export class TaskSlot {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly slice: () => void) {}

  schedule(): void {
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.slice();
    }, 0);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
