import { defineConfig } from 'vitest/config';

// The page in Debian's Chromium with a fake camera, driven by playwright-core.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
