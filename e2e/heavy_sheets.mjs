// Generated documents as slow to show as real sets.
import path from 'node:path';
import { writePdf } from './pdf_fixtures.mjs';
import { mechanicalPlan } from './plan_sheets.mjs';

/** The documents, written into `dir`: file, name and page count of each. */
export function heavySheets(dir) {
  const sheet = { width: 3024, height: 2160 };
  const plan = mechanicalPlan(sheet);
  const file = writePdf(path.join(dir, 'mechanical.pdf'), { pages: [0, 1].map(() => ({ ...sheet, content: plan.content })) });
  return [{ file, name: 'mechanical.pdf', pages: 2 }];
}
