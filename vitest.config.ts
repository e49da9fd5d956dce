import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['page/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    setupFiles: ['page/test-setup.ts'],
  },
});
