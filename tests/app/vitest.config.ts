import { defineConfig } from 'vitest/config';

// The real application window under Xvfb, driven over the DevTools protocol.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/app/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
