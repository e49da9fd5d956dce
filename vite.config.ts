import { defineConfig } from 'vite';

// The page is embedded into the host executable, whose engine is Chromium 102.
// Scenario media stay out of the build: the host serves them from the installation folder,
// and only the development server exposes public/ for browser mode.
export default defineConfig(({ command }) => ({
  root: '.',
  publicDir: command === 'serve' ? 'public' : false,
  server: { port: 1420, strictPort: true },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
}));
