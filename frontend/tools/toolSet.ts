// The tools the page canvas offers, by tool id.
import { AreaTool } from './draw/areaTool';
import { CountTool } from './draw/countTool';
import { FreehandTool } from './draw/freehandTool';
import { HighlightTool } from './draw/highlightTool';
import { LinearTool } from './draw/linearTool';
import { NoteTool } from './draw/noteTool';
import { RulerTool } from './draw/rulerTool';
import { SegmentTool } from './draw/segmentTool';
import { SelectTool } from './select/selectTool';
import type { ToolSet } from './toolManager';

export const defaultTools: ToolSet = {
  select: (context) => new SelectTool(context),
  segment: (context) => new SegmentTool(context),
  linear: (context) => new LinearTool(context),
  area: (context) => new AreaTool(context),
  ruler: (context) => new RulerTool(context),
  count: (context) => new CountTool(context),
  note: (context) => new NoteTool(context),
  draw: (context) => new FreehandTool(context),
  highlight: (context) => new HighlightTool(context),
};
