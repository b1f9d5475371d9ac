// A core channel for tests: every call reaches the test's sender as the
// command's name and its arguments, the way the shell carries it.
import { channelOver, type CoreChannel, type Send } from './coreCommands';

export function fakeCore(send: Send = async () => null): CoreChannel {
  return channelOver(send);
}
