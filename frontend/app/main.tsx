import { createRoot } from 'react-dom/client';
import { App } from './App';
import { initPlatform } from './ipc';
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
