// One action per drawing tool, in toolbar order.
import { Hash, Highlighter, MousePointer2, Pencil, Pentagon, Ruler, Slash, Spline, StickyNote, type LucideIcon } from 'lucide-react';
import type { ToolId } from '../../store/toolDefaults';
import type { Action } from './action';

function toolAction(tool: ToolId, label: string, icon: LucideIcon): Action {
  return {
    id: `tool.${tool}`,
    label,
    icon,
    tool,
    pressed: (state) => state.activeTool === tool,
    run: ({ store }) => store.getState().setActiveTool(tool),
  };
}

export const toolActions: readonly Action[] = [
  toolAction('select', 'Select', MousePointer2),
  toolAction('segment', 'Segment', Slash),
  toolAction('linear', 'Linear', Spline),
  toolAction('area', 'Area', Pentagon),
  toolAction('ruler', 'Ruler', Ruler),
  toolAction('count', 'Count', Hash),
  toolAction('note', 'Note', StickyNote),
  toolAction('draw', 'Draw', Pencil),
  toolAction('highlight', 'Highlight', Highlighter),
];
