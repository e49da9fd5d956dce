import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['page/**/*.test.{ts,tsx}'],
    setupFiles: ['page/test-setup.ts'],
  },
});
