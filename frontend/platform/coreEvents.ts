// Following a core event for as long as a view is shown.
import { useEffect, useRef } from 'react';
import { listen, type UnlistenFn } from './ipc';

/**
 * Subscribes at once; the returned function ends the subscription, even when
 * it is called before the subscription has been set up. A failure to
 * subscribe is a console warning and leaves the view without the event.
 */
export function followEvent<T>(event: string, handler: (payload: T) => void, failureText?: string): () => void {
  let active = true;
  const subscribed: Promise<UnlistenFn | undefined> = listen<T>(event, (e) => {
    if (active) handler(e.payload);
  }).catch((err) => {
    if (failureText) console.warn(failureText, err);
    else console.warn(`[events] could not subscribe to ${event}:`, err);
    return undefined;
  });
  return () => {
    active = false;
    void subscribed.then((unlisten) => unlisten?.());
  };
}

/** `followEvent` tied to a component's life; the newest handler is used. */
export function useCoreEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => followEvent<T>(event, (payload) => latest.current(payload)), [event]);
}
