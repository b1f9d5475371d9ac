// Hands the action context to the buttons that run actions.
import { createContext, useContext, type ReactNode } from 'react';
import type { ActionContext } from './action';

const Actions = createContext<ActionContext | null>(null);

export function ActionsProvider({ context, children }: { context: ActionContext; children: ReactNode }) {
  return <Actions.Provider value={context}>{children}</Actions.Provider>;
}

export function useActionContext(): ActionContext {
  const context = useContext(Actions);
  if (!context) throw new Error('Action buttons need an ActionsProvider above them');
  return context;
}
