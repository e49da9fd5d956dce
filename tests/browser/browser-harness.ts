// Shared set-up of the page tests in Debian's Chromium: the page's development server on
// loopback, and a headless Chromium that runs as root.
import { resolve } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { createServer as createViteServer, type ViteDevServer } from 'vite';

export const repoRoot = resolve(__dirname, '../..');

/** What headless Chromium needs as root here, without any network of its own. */
export const headlessArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** The page's development server on a free loopback port; `url` is its root. */
export async function startPageServer(): Promise<{ vite: ViteDevServer; url: string }> {
  const vite = await createViteServer({
    root: repoRoot,
    configFile: resolve(repoRoot, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await vite.listen();
  return { vite, url: vite.resolvedUrls!.local[0] };
}

/** Debian's Chromium, headless, with `extraArgs` after the common ones. */
export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...headlessArgs, ...extraArgs],
  });
}
