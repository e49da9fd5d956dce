import { describe, expect, it } from 'vitest';
import {
  PASSPHRASE_WORDS,
  backupFileName,
  backupReminder,
  cryptoRandomIndex,
  formatBytes,
  lastBackupLine,
  passphraseProblem,
  suggestPassphrase,
} from './data-backup-text';

describe('passphrases', () => {
  it.each<[string, string, string | null]>([
    ['123456789', '123456789', 'The passphrase must have at least 10 characters.'],
    // Ten characters, twenty bytes: long enough.
    ['éééééééééé', 'éééééééééé', null],
    ['correct horse', 'correct house', 'The two passphrases differ.'],
    ['correct horse', 'correct horse', null],
  ])('%j and %j', (first, second, problem) => {
    expect(passphraseProblem(first, second)).toBe(problem);
  });

  it('suggests six words of the list, each drawn with the given source', () => {
    const draws: number[] = [];
    const words = suggestPassphrase((n) => {
      draws.push(n);
      return draws.length - 1;
    });
    expect(words).toBe(PASSPHRASE_WORDS.slice(0, 6).join(' '));
    expect(draws).toEqual(Array(6).fill(PASSPHRASE_WORDS.length));
    expect(new Set(PASSPHRASE_WORDS).size).toBe(PASSPHRASE_WORDS.length);
  });

  it('draws indices within range from the cryptographic source', () => {
    for (let i = 0; i < 200; i++) {
      const index = cryptoRandomIndex(PASSPHRASE_WORDS.length);
      expect(index).toBeGreaterThanOrEqual(0);
      expect(index).toBeLessThan(PASSPHRASE_WORDS.length);
    }
  });
});

describe('texts', () => {
  it('names the file by the local day', () => {
    expect(backupFileName(new Date(2027, 0, 2, 23, 59))).toBe(
      'ombrevo-backup-2027-01-02.ombrevo-backup',
    );
  });

  it.each<[number, string]>([
    [0, '0 bytes'],
    [999, '999 bytes'],
    [1000, '1.0 KB'],
    [812_000, '812 KB'],
    [1_400_000_000, '1.4 GB'],
  ])('%i bytes read as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  const now = new Date(2027, 0, 14, 9, 0);
  it.each<[string | null, string, string | null]>([
    [null, 'Last backup: never', null],
    ['not a time', 'Last backup: never', null],
    [new Date(2027, 0, 14, 1, 0).toISOString(), 'Last backup: today', null],
    [new Date(2027, 0, 13, 23, 0).toISOString(), 'Last backup: yesterday', null],
    [new Date(2027, 0, 8, 12, 0).toISOString(), 'Last backup: 6 days ago', null],
    [
      new Date(2027, 0, 2, 12, 0).toISOString(),
      'Last backup: 12 days ago',
      'Nothing has been backed up for 12 days. A backup keeps every client, trial and video safe if this computer is lost.',
    ],
  ])('last backup %s', (at, line, reminder) => {
    expect(lastBackupLine(at, now)).toBe(line);
    expect(backupReminder(at, now)).toBe(reminder);
  });
});
