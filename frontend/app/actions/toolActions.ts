// One action per drawing tool, in toolbar order.
import { Hash, Highlighter, MousePointer2, Pencil, Pentagon, Ruler, Slash, Spline, StickyNote, type LucideIcon } from 'lucide-react';
import type { ToolId } from '../../store/toolDefaults';
import type { Action } from '../../ui/action';

function toolAction(tool: ToolId, label: string, icon: LucideIcon, key?: string): Action {
  return {
    id: `tool.${tool}`,
    label,
    icon,
    tool,
    pressed: (state) => state.activeTool === tool,
    run: ({ store }) => store.getState().setActiveTool(tool),
    // Ctrl+V pastes; the paste action switches to select itself
    chords: key ? [{ key, ctrl: false, alt: false }] : undefined,
  };
}

export const toolActions: readonly Action[] = [
  toolAction('select', 'Select', MousePointer2, 'v'),
  toolAction('segment', 'Segment', Slash, '3'),
  toolAction('linear', 'Linear', Spline, '2'),
  toolAction('area', 'Area', Pentagon, '1'),
  toolAction('ruler', 'Ruler', Ruler),
  toolAction('count', 'Count', Hash, '4'),
  toolAction('note', 'Note', StickyNote, '5'),
  toolAction('draw', 'Draw', Pencil),
  toolAction('highlight', 'Highlight', Highlighter),
];
