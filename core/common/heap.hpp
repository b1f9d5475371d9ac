#pragma once
// Heap settings the program runs with.

namespace brev {

// Keeps freed heap memory up to a few megabytes instead of handing it back to
// the kernel after every large free. Building a report or searching a page
// allocates and frees a few megabytes at a time; handing them back made the
// next run fault every page in again, which cost a report a third of its
// time. Buffers of 4 MiB and more (page frames, stamps) get their own
// mappings and are returned when freed. Call once, before other threads
// start.
void configure_heap();

}  // namespace brev
