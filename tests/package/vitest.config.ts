import { defineConfig } from 'vitest/config';

// The installed Debian package's window, started by tests/drivers/test-deb.sh after it installed the
// package (never part of `npm run test:app`: it needs the package installed system-wide).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/package/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
