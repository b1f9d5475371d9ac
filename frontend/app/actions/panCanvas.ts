import { Move } from 'lucide-react';
import type { Action } from '../../ui/action';

export const panCanvas: Action = {
  id: 'panCanvas',
  label: 'Pan Canvas',
  icon: Move,
  held: {
    keys: ['w', 'a', 's', 'd'],
    ctrl: false,
    alt: false,
    press: ({ canvas }, key) => canvas?.pressPanKey(key),
    release: ({ canvas }, key) => canvas?.releasePanKey(key),
  },
};
