// The tools the page canvas offers, by tool id.
import { SelectTool } from './select/selectTool';
import type { ToolSet } from './toolManager';

export const defaultTools: ToolSet = {
  select: (context) => new SelectTool(context),
};
