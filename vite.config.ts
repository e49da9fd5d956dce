import { defineConfig, type Plugin } from 'vite';
import { projectVersion } from './scripts/project-version.mjs';

// Without the host, a scenario card loads its thumbnail by its bare file name ("level7.png")
// relative to the page; the development server answers those names from the installed media.
function bareThumbnails(): Plugin {
  return {
    name: 'bare-scenario-thumbnails',
    configureServer(server) {
      server.middlewares.use((request, _response, next) => {
        const match = /^\/(level\d+\.png)(\?.*)?$/.exec(request.url ?? '');
        if (match) request.url = `/assets/scenario-thumbs/${match[1]}`;
        next();
      });
    },
  };
}

// The page is embedded into the host executable, whose engine is Chromium 102.
// Scenario media stay out of the build: the host serves them from the installation folder,
// and only the development server exposes public/ for browser mode.
export default defineConfig(({ command }) => ({
  root: '.',
  publicDir: command === 'serve' ? 'public' : false,
  plugins: [bareThumbnails()],
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  server: {
    port: 1420,
    strictPort: true,
    // Build folders hold whole other trees: the Wine prefix of the Windows build links to the
    // file system's root.
    watch: { ignored: ['**/build/**', '**/build-*/**', '**/dist/**', '**/test-results/**'] },
  },
  optimizeDeps: { entries: ['index.html', 'tests/browser/*.html'] },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    // The entry script and the style sheet keep the names the host's page table gives them;
    // the chunks loaded later (the composer, the report) carry their content hash.
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-Cw_Edry-.js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.includes('index.css')
            ? 'assets/index-9J3Ew7Zn.css'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
}));
