// The help guide's fixed teaching texts. Keyboard shortcuts are not written
// here: the guide lists them from the action registry, so it cannot promise a
// key the program does not have.

export interface WorkflowStep {
  title: string;
  text: string;
  image: string;
  alt: string;
}

export const CORE_WORKFLOW: WorkflowStep[] = [
  {
    title: 'Create & Upload',
    text: 'Start a new project with "New Project" on the welcome screen (the Projects button of the sidebar brings it back) and select your PDF drawings; "Add more pages" in the Pages view adds more later. Text is extracted automatically.',
    image: '/Animation.webp',
    alt: 'Upload Demo',
  },
  {
    title: 'Calibrate Scale',
    text: 'Select a page, then choose a preset scale from the scale button in the header of the markup panel below the page, or choose "Calibrate Scale" there and draw a known dimension.',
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
    text: 'Export the estimate to CSV from the Estimates view, or generate a marked-up PDF with "Export PDF" in the title bar.',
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
  /** The action whose key the card shows, when the tool has one. */
  actionId?: string;
  description: string;
  extras?: [string, string][];
}

export const TOOL_GROUPS: { title: string; cards: ToolCard[] }[] = [
  {
    title: 'Measurement Tools',
    cards: [
      {
        name: 'Select',
        actionId: 'tool.select',
        description: 'Select, move, and edit markups. Click a line to select the whole shape. Click a point to move it.',
        extras: [
          ['Shift+Click', '— Select multiple items'],
          ['Drag', '— Box select multiple items'],
          ['Arrow keys', '— Nudge selection (Shift for 10×)'],
        ],
      },
      {
        name: 'Area',
        actionId: 'tool.area',
        description: 'Measure enclosed areas. Click points to define the shape. Double-click or press Enter/N to close.',
        extras: [
          ['Smart Box', '— Click once, then Ctrl-click to create a perfect rectangle (the cursor badge reads "Box")'],
          ['Cutouts', '— Right-click an area and choose "Cut Out Area" to subtract a hole'],
        ],
      },
      {
        name: 'Linear',
        actionId: 'tool.linear',
        description: 'Measure continuous paths (e.g., walls, wiring). Press Enter/N to finish.',
        extras: [['Add Point', '— Right-click any line segment to insert a vertex']],
      },
      { name: 'Segment', actionId: 'tool.segment', description: 'Measure simple point-to-point distances.' },
      { name: 'Ruler', actionId: 'tool.ruler', description: 'Measure point-to-point distances for reference: a ruler shows its length on the page and never counts in estimates.' },
      { name: 'Count', actionId: 'tool.count', description: 'Place count markers for items like fixtures and devices.' },
    ],
  },
  {
    title: 'Annotation Tools',
    cards: [
      { name: 'Note', actionId: 'tool.note', description: 'Add text callouts with arrows. Click start point (arrow), then click end point (text).' },
      { name: 'Highlight', actionId: 'tool.highlight', description: 'Drag to create a translucent rectangular highlight for emphasis.' },
      { name: 'Draw', actionId: 'tool.draw', description: 'Freehand path. Auto-finalizes on mouse-up.' },
      { name: 'Legend', actionId: 'toggleLegend', description: 'Toggle the on-canvas legend via the toolbar to see a summary of measurements.' },
      {
        name: 'Snap',
        actionId: 'toggleSnap',
        description: 'Toggle magnetic snap to points. When enabled, cursor snaps to nearby vertices and line endpoints for precise placement.',
        extras: [['Shift + Draw', '— Invert snap while drawing (the cursor badge reads "Snap off" or "Snap on")']],
      },
    ],
  },
];

/** Which registry actions each shortcut group lists, in order. */
export const SHORTCUT_GROUPS: { title: string; actionIds: string[]; gestures?: [string, string][] }[] = [
  {
    title: 'Tools',
    actionIds: ['tool.select', 'tool.area', 'tool.linear', 'tool.segment', 'tool.count', 'tool.note', 'switchTool', 'toggleSnap', 'toggleMonochrome', 'toggleTheme'],
  },
  {
    title: 'Actions',
    actionIds: [
      'finishDrawing',
      'cancel',
      'cancelToSelect',
      'deleteSelection',
      'undo',
      'redo',
      'copySelection',
      'paste',
      'nudgeUp',
      'nudgeDown',
      'nudgeLeft',
      'nudgeRight',
      'nudgeUpFar',
      'nudgeDownFar',
      'nudgeLeftFar',
      'nudgeRightFar',
    ],
    gestures: [
      ['⇧ + Draw', 'Invert Snap'],
      ['Ctrl + Click', 'Smart Box (Area)'],
    ],
  },
  {
    title: 'Navigation',
    actionIds: ['fitPage', 'panCanvas', 'previousPage', 'nextPage', 'openSearch'],
    gestures: [
      ['Alt + Drag', 'Pan Canvas'],
      ['Scroll', 'Zoom In/Out'],
    ],
  },
  { title: 'File', actionIds: ['openProjectFile', 'saveProject', 'saveProjectAs'] },
];

export const TEMPLATE_POINTS: [string, string][] = [
  ['Define standard items', 'Set up common assemblies like "1-hour Fire Wall" or "Standard Floor Tile" with variables and sub-items.'],
  ['Save to project library', 'Saved templates appear in the Templates sidebar for quick access throughout the takeoff process.'],
  ['One-click takeoff', 'Click "Use Template" and start drawing. All calculations for the main item and BOM happen in real-time.'],
];

export const FORMULA_FUNCTIONS = ['round', 'floor', 'ceil', 'roundup', 'abs', 'sqrt', 'pow', 'min', 'max', '+', '-', '*', '/', '( )'];
