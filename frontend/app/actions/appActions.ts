// Every action of the main window, in the order the title bar shows them.
import { cancel, cancelToSelect } from './cancel';
import { copySelection, deleteSelection, nudgeSelection, paste } from './editSelection';
import { cutOutArea } from './cutOutArea';
import { exportPdf } from './exportPdf';
import { finishDrawing } from './finishDrawing';
import { redo, undo } from './history';
import { newProject } from './newProject';
import { fitPage, nextPage, previousPage } from './pages';
import { switchTool } from './switchTool';
import { openHelpGuide } from './openHelpGuide';
import { openProjectFile } from './openProjectFile';
import { openSearch } from './openSearch';
import { panCanvas } from './panCanvas';
import { createActionRegistry } from './registry';
import { saveProject } from './saveProject';
import { saveProjectAs } from './saveProjectAs';
import { showProjects } from './showProjects';
import { toggleCompare } from './toggleCompare';
import { toggleLegend } from './toggleLegend';
import { toggleMonochrome } from './toggleMonochrome';
import { toggleSnap } from './toggleSnap';
import { toggleTheme } from './toggleTheme';
import { toolActions } from './toolActions';

export const appActions = createActionRegistry([
  saveProject,
  showProjects,
  openSearch,
  openHelpGuide,
  toggleTheme,
  ...toolActions,
  toggleLegend,
  toggleSnap,
  toggleMonochrome,
  toggleCompare,
  exportPdf,
  saveProjectAs,
  newProject,
  openProjectFile,
  panCanvas,
  cancel,
  cancelToSelect,
  switchTool,
  finishDrawing,
  deleteSelection,
  cutOutArea,
  ...nudgeSelection,
  copySelection,
  paste,
  undo,
  redo,
  nextPage,
  previousPage,
  fitPage,
]);
