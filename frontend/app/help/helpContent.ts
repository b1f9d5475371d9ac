// The help guide's fixed teaching texts, the shortcut table among them. The
// table is text; its test presses each row's keys through the window's key
// dispatcher, so a row cannot promise a key that does something else.

export interface WorkflowStep {
  title: string;
  text: string;
  image: string;
  alt: string;
}

export const CORE_WORKFLOW: WorkflowStep[] = [
  {
    title: 'Create & Upload',
    text: 'Start a new project (Ctrl+N) and choose your PDF drawings; "Add more pages" in the sidebar adds more later. Text is extracted automatically.',
    image: '/Animation.webp',
    alt: 'Upload Demo',
  },
  {
    title: 'Calibrate Scale',
    text: 'Select a page, choose a preset scale from the scale menu in the header of the markup panel, or draw a known dimension to calibrate manually.',
    image: '/Animation2.webp',
    alt: 'Calibration Demo',
  },
  {
    title: 'Measure & Annotate',
    text: 'Use the Area, Linear, and Count tools to perform takeoffs. Use Notes and Highlights for markup.',
    image: '/Animation.gif',
    alt: 'Area Tool Demo',
  },
  {
    title: 'Export Results',
    text: 'Export your data to CSV or generate a marked-up PDF from the export menu.',
    image: '/Animation3.webp',
    alt: 'Export Demo',
  },
];

export const NAVIGATION_BASICS: [string, string][] = [
  ['Pan', 'Hold Middle Mouse and drag, or Alt + Left Click drag, or W A S D keys.'],
  ['Zoom', 'Scroll wheel or trackpad pinch.'],
  ['Fit', 'Press F to fit the drawing to screen.'],
];

export const NAVIGATION_ANIMATION = { image: '/Animation4.webp', alt: 'Navigation Demo' };

export interface ToolCard {
  name: string;
  /** The card's shortcut key, when the tool has one. */
  keys?: string;
  description: string;
  extras?: [string, string][];
}

export const TOOL_GROUPS: { title: string; cards: ToolCard[] }[] = [
  {
    title: 'Measurement Tools',
    cards: [
      {
        name: 'Select',
        keys: 'V',
        description: 'Select, move, and edit markups. Click a line to select the whole shape. Click a point to move it.',
        extras: [
          ['Shift+Click', '— Select multiple items'],
          ['Drag', '— Box select multiple items'],
          ['Arrow keys', '— Nudge selection (Shift for 10×)'],
        ],
      },
      {
        name: 'Area',
        keys: '1',
        description: 'Measure enclosed areas. Click points to define the shape. Double-click or press Enter/N to close.',
        extras: [
          ['Smart Box', '— Click once, then Shift-click to create a perfect rectangle'],
          ['Cutouts', '— Press X while an area is selected to subtract a hole'],
        ],
      },
      {
        name: 'Linear',
        keys: '2',
        description: 'Measure continuous paths (e.g., walls, wiring). Press Enter/N to finish.',
        extras: [['Add Point', '— Right-click any line segment to insert a vertex']],
      },
      { name: 'Segment', keys: '3', description: 'Measure simple point-to-point distances.' },
      { name: 'Ruler', description: 'Measure distances for reference: a ruler shows its length on the page and never counts towards quantity totals.' },
      { name: 'Count', keys: '4', description: 'Place count markers for items like fixtures and devices.' },
    ],
  },
  {
    title: 'Annotation Tools',
    cards: [
      { name: 'Note', keys: '5', description: 'Add text callouts with arrows. Click start point (arrow), then click end point (text).' },
      { name: 'Highlight', description: 'Drag to create a translucent rectangular highlight for emphasis.' },
      { name: 'Draw', description: 'Freehand path. Auto-finalizes on mouse-up.' },
      { name: 'Legend', description: 'Toggle the on-canvas legend via the toolbar to see a summary of measurements.' },
      {
        name: 'Snap',
        keys: 'S',
        description: 'Toggle magnetic snap to points. When enabled, cursor snaps to nearby vertices and line endpoints for precise placement.',
        extras: [['Shift + Draw', '— Invert snap while drawing']],
      },
    ],
  },
];

export interface ShortcutRow {
  keys: string;
  description: string;
}

export const SHORTCUT_GROUPS: { title: string; rows: ShortcutRow[] }[] = [
  {
    title: 'Tools',
    rows: [
      { keys: 'V / Esc', description: 'Select Tool' },
      { keys: '1', description: 'Area Tool' },
      { keys: '2', description: 'Linear Tool' },
      { keys: '3', description: 'Segment Tool' },
      { keys: '4', description: 'Count Tool' },
      { keys: '5', description: 'Note Tool' },
      { keys: 'X', description: 'Cutout Mode (Area)' },
      { keys: 'S', description: 'Toggle Snap to Point' },
    ],
  },
  {
    title: 'Actions',
    rows: [
      { keys: 'Enter / N', description: 'Finish Shape' },
      { keys: 'Esc / C', description: 'Cancel / Deselect' },
      { keys: '⌫ / Del', description: 'Delete Selection' },
      { keys: 'Ctrl+Z / ⌘Z', description: 'Undo' },
      { keys: 'Ctrl+⇧+Z / ⌘⇧Z', description: 'Redo' },
      { keys: '↑ ↓ ← →', description: 'Nudge Selection' },
      { keys: '⇧ + ↑', description: 'Fast Nudge (10px)' },
      { keys: '⇧ + Draw', description: 'Invert Snap' },
    ],
  },
  {
    title: 'Navigation',
    rows: [
      { keys: 'F', description: 'Fit to Screen' },
      { keys: 'W A S D', description: 'Pan Canvas' },
      { keys: 'Alt + Drag', description: 'Pan Canvas' },
      { keys: 'PageUp', description: 'Previous Page' },
      { keys: 'PageDown', description: 'Next Page' },
      { keys: 'Scroll', description: 'Zoom In/Out' },
    ],
  },
  {
    title: 'File',
    rows: [
      { keys: 'Ctrl+N / ⌘N', description: 'New Project' },
      { keys: 'Ctrl+O / ⌘O', description: 'Open Project' },
      { keys: 'Ctrl+S / ⌘S', description: 'Save' },
      { keys: 'Ctrl+⇧+S / ⌘⇧S', description: 'Save As' },
    ],
  },
];

export const TEMPLATE_POINTS: [string, string][] = [
  ['Define standard items', 'Set up common assemblies like "1-hour Fire Wall" or "Standard Floor Tile" with variables and sub-items.'],
  ['Save to project library', 'Saved templates appear in the Templates sidebar for quick access throughout the takeoff process.'],
  ['One-click takeoff', 'Click a template and start drawing. All calculations for the main item and BOM happen in real-time.'],
];

export const FORMULA_FUNCTIONS = ['round', 'floor', 'ceil', 'roundup', 'abs', 'sqrt', 'pow', 'min', 'max', '+', '-', '*', '/', '( )'];
