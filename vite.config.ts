import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin } from 'vite';
import { classNamesIn, criticalStyle } from './scripts/critical-style.mjs';
import { projectVersion } from './scripts/project-version.mjs';

// The page's fixed file names (the host's page table, the tests).
const ENTRY_SCRIPT = 'assets/index-Cw_Edry-.js';
const STYLE_SHEET = 'assets/index-9J3Ew7Zn.css';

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

// The modules that draw the loading screen and client management: the classes they name pick
// the rules written into index.html.
const FIRST_SCREEN_MODULES = [
  'page/app/workspace-controller.tsx',
  'page/app/main-view.tsx',
  'page/clients/client-management.tsx',
  'page/clients/your-data-region.tsx',
];

// The style of the first screens inline in index.html; the whole sheet still loads from its
// file, without holding up the first paint. The copied rules come before the sheet and are
// repeated in it, so no computed style changes when it arrives; they go once it applies, so
// that no later style change matches every first-screen rule twice.
const INLINE_STYLE_ID = 'first-screen-style';
const SHEET_LOADED = `this.media='all';document.getElementById('${INLINE_STYLE_ID}')?.remove()`;
function inlineFirstScreenStyle(): Plugin {
  return {
    name: 'inline-first-screen-style',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const sheet = context.bundle?.[STYLE_SHEET];
        if (!sheet || sheet.type !== 'asset') throw new Error(`${STYLE_SHEET} was not built`);
        const names = classNamesIn(
          FIRST_SCREEN_MODULES.map((module) => readFileSync(module, 'utf8')),
        );
        const style = criticalStyle(String(sheet.source), names);
        const link = new RegExp(`<link rel="stylesheet"([^>]*) href="/${STYLE_SHEET}">`);
        if (!link.test(html)) throw new Error(`index.html does not link ${STYLE_SHEET}`);
        return html
          .replace('</title>', `</title>\n    <style id="${INLINE_STYLE_ID}">${style}</style>`)
          .replace(
            link,
            `<link rel="stylesheet"$1 href="/${STYLE_SHEET}" media="print" onload="${SHEET_LOADED}">`,
          );
      },
    },
  };
}

// The page is embedded into the host executable, whose engine is Chromium 102.
// Scenario media stay out of the build: the host serves them from the installation folder,
// and only the development server exposes public/ for browser mode.
export default defineConfig(({ command }) => ({
  root: '.',
  publicDir: command === 'serve' ? 'public' : false,
  plugins: [bareThumbnails(), inlineFirstScreenStyle()],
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
        entryFileNames: ENTRY_SCRIPT,
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.includes('index.css') ? STYLE_SHEET : 'assets/[name]-[hash][extname]',
      },
    },
  },
}));
