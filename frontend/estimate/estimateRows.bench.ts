// Recomputing the estimate after one markup changes, on a large takeoff:
// 2,000 markups over 50 pages, each page at its own scale. Reference: < 50 ms.
import { bench, describe } from 'vitest';
import type { Markup } from '../project/markupTypes';
import { computeEstimateRows } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';

const PAGES = 50;
const MARKUPS = 2000;
const TYPES = ['area', 'linear', 'count', 'segment'];

function takeoff(): Markup[] {
  return Array.from({ length: MARKUPS }, (_, i) => {
    const type = TYPES[i % TYPES.length];
    // Every fifth markup joins a recording group that spans pages.
    const group = i % 5 === 0 ? { recordingGroupId: `g${i % 40}` } : {};
    return item(`m${i}`, type, `doc:${i % PAGES}`, {
      ...group,
      name: `Item ${i}`,
      value: 1000 + i,
      count: i % 7,
      unit: type === 'area' ? 'ft²' : 'ft',
      unitCost: (i % 9) + 0.5,
      wastePercent: 5,
      markupPercent: 10,
      group: `Group ${i % 12}`,
      formula: i % 3 === 0 ? 'qty * (1 + [Waste] / 100)' : '',
      variables: [{ id: 'w', name: 'Waste', value: 8, unit: '%' }],
      subItems: i % 4 === 0 ? [{ id: 's', name: 'Fasteners', quantityFormula: 'ceil(qty / 10)', unit: 'ea', unitPrice: 0.25 }] : [],
    });
  });
}

const markups = takeoff();
const scales = scaleMap(Object.fromEntries(Array.from({ length: PAGES }, (_, p) => [`doc:${p}`, 10 + p])));
let project = projectOf(markups, { includeTax: true });
let edit = 0;

describe('estimate rows', () => {
  bench('recompute after one markup change, 2,000 markups / 50 pages (reference < 50 ms)', () => {
    const at = edit++ % MARKUPS;
    const page = `doc:${at % PAGES}`;
    const list = project.markups[page].map((m) => (m.id === `m${at}` ? { ...m, properties: { ...m.properties, value: 2000 + edit } } : m));
    project = { ...project, markups: { ...project.markups, [page]: list } };
    computeEstimateRows(project, scales, { taxPercent: 8 }, 'imperial');
  });
});
