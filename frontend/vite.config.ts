import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The built interface is embedded into the executable from dist/.
export default defineConfig({
  plugins: [react()],
  base: '/',
  // The development build of the shell loads the interface from here.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    target: 'es2022',
  },
  test: {
    globals: true,
    environment: 'node',
    passWithNoTests: true,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    // Hang guards, far above a test's time on a loaded machine: speed is
    // measured by the benchmarks, never here.
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
