// Hands the views the core's commands: the shell's channel in the program,
// a fake one where a test wraps the view.
import { createContext, useContext, type ReactNode } from 'react';
import { coreChannel, type CoreChannel } from '../platform/coreCommands';

const Core = createContext<CoreChannel>(coreChannel);

export function CoreProvider({ core, children }: { core: CoreChannel; children: ReactNode }) {
  return <Core.Provider value={core}>{children}</Core.Provider>;
}

export function useCore(): CoreChannel {
  return useContext(Core);
}
