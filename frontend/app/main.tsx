import { createRoot } from 'react-dom/client';
import { App } from './App';
import { initPlatform } from '../platform/ipc';
// The interface's own typefaces, bundled so that every machine shows the same letters.
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './app.css';

// The platform is known before anything draws, so every page-image address
// is built for the right scheme.
async function start() {
  try {
    await initPlatform();
  } catch (err) {
    console.error('[platformUrl] Reading the platform failed:', err);
  }
  createRoot(document.getElementById('root')!).render(<App />);
}

void start();
