// The tools the page canvas offers, by tool id.
import type { ToolSet } from './toolManager';

export const defaultTools: ToolSet = {};
