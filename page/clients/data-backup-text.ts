// The "Your data" region's texts and rules, apart from its view.

/** Short, common, unambiguous words; six of them make a suggested passphrase. */
export const PASSPHRASE_WORDS = [
  'acorn',
  'amber',
  'anchor',
  'apple',
  'apron',
  'arrow',
  'attic',
  'autumn',
  'badge',
  'bakery',
  'bamboo',
  'banjo',
  'barley',
  'basket',
  'beach',
  'beacon',
  'berry',
  'bicycle',
  'birch',
  'biscuit',
  'blanket',
  'bloom',
  'bonnet',
  'branch',
  'breeze',
  'brick',
  'bridge',
  'brook',
  'bucket',
  'butter',
  'cabin',
  'cactus',
  'camel',
  'candle',
  'canoe',
  'canyon',
  'carpet',
  'carrot',
  'castle',
  'cedar',
  'cello',
  'chalk',
  'cherry',
  'chimney',
  'cider',
  'circus',
  'clover',
  'cobble',
  'comet',
  'copper',
  'coral',
  'cotton',
  'cradle',
  'crane',
  'crayon',
  'cricket',
  'crystal',
  'cupboard',
  'daisy',
  'dancer',
  'desert',
  'dolphin',
  'donkey',
  'dragon',
  'drum',
  'eagle',
  'easel',
  'ember',
  'engine',
  'falcon',
  'feather',
  'fern',
  'fiddle',
  'field',
  'fig',
  'flute',
  'forest',
  'fossil',
  'fountain',
  'fox',
  'garden',
  'garlic',
  'geyser',
  'ginger',
  'glacier',
  'globe',
  'goose',
  'granite',
  'grape',
  'gravel',
  'hammock',
  'harbor',
  'harp',
  'hazel',
  'hedge',
  'helmet',
  'heron',
  'hill',
  'honey',
  'horizon',
  'iceberg',
  'igloo',
  'island',
  'ivory',
  'jacket',
  'jasmine',
  'jelly',
  'jigsaw',
  'juniper',
  'kayak',
  'kettle',
  'kitten',
  'kiwi',
  'ladder',
  'lagoon',
  'lantern',
  'lark',
  'lemon',
  'lentil',
  'library',
  'lily',
  'linen',
  'lobster',
  'locket',
  'lotus',
  'lumber',
  'magnet',
  'mango',
  'maple',
  'marble',
  'meadow',
  'melon',
  'meteor',
  'mitten',
  'monsoon',
  'moose',
  'mosaic',
  'muffin',
  'napkin',
  'nectar',
  'needle',
  'nest',
  'nutmeg',
  'oasis',
  'oat',
  'ocean',
  'olive',
  'onion',
  'orbit',
  'orchard',
  'otter',
  'owl',
  'paddle',
  'pancake',
  'panda',
  'parrot',
  'pasta',
  'peach',
  'pebble',
  'pepper',
  'piano',
  'pillow',
  'pine',
  'planet',
  'plum',
  'pocket',
  'pony',
  'poppy',
  'potato',
  'puddle',
  'pumpkin',
  'quartz',
  'quill',
  'quilt',
  'rabbit',
  'radish',
  'rainbow',
  'raisin',
  'raven',
  'reef',
  'ribbon',
  'river',
  'robin',
  'rocket',
  'saddle',
  'salmon',
  'sandal',
  'scarf',
  'seashell',
  'shadow',
  'sheep',
  'shovel',
  'silver',
  'sketch',
  'sled',
  'sparrow',
  'spinach',
  'spoon',
  'spruce',
  'squirrel',
  'stable',
  'starfish',
  'stone',
  'straw',
  'summit',
  'sunflower',
  'swan',
  'teapot',
  'thimble',
  'thistle',
  'thunder',
  'tiger',
  'timber',
  'toast',
  'tomato',
  'topaz',
  'tractor',
  'trumpet',
  'tulip',
  'tunnel',
  'turtle',
  'umbrella',
  'valley',
  'velvet',
  'violin',
  'volcano',
  'wagon',
  'walnut',
  'walrus',
  'waterfall',
  'whale',
  'wheat',
  'whistle',
  'willow',
  'window',
  'winter',
  'wizard',
  'yacht',
  'yarrow',
  'yogurt',
  'zebra',
  'zephyr',
  'zinnia',
  'acrobat',
  'almond',
  'alpaca',
  'antler',
  'bagel',
  'beetle',
  'blossom',
  'bramble',
  'buffalo',
  'burrow',
  'cashew',
  'chestnut',
  'cinnamon',
] as const;

export const MIN_PASSPHRASE_CHARACTERS = 10;

/** Six words drawn with `randomIndex(n)` (0 to n - 1), joined by blanks. */
export function suggestPassphrase(randomIndex: (n: number) => number): string {
  return Array.from(
    { length: 6 },
    () => PASSPHRASE_WORDS[randomIndex(PASSPHRASE_WORDS.length)],
  ).join(' ');
}

/** An index from the browser's cryptographic random source, without bias. */
export function cryptoRandomIndex(n: number): number {
  const limit = Math.floor(0x1_0000_0000 / n) * n;
  const value = new Uint32Array(1);
  do {
    crypto.getRandomValues(value);
  } while (value[0] >= limit);
  return value[0] % n;
}

/** Why the two typed passphrases cannot be used, or null when they can. */
export function passphraseProblem(first: string, second: string): string | null {
  if ([...first].length < MIN_PASSPHRASE_CHARACTERS) {
    return `The passphrase must have at least ${MIN_PASSPHRASE_CHARACTERS} characters.`;
  }
  if (first !== second) return 'The two passphrases differ.';
  return null;
}

/** "ombrevo-backup-<YYYY-MM-DD>.ombrevo-backup" for the local calendar day of `now`. */
export function backupFileName(now: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return `ombrevo-backup-${day}.ombrevo-backup`;
}

/** Bytes for people: "812 KB", "1.4 GB" (powers of 1000, as file managers show them). */
export function formatBytes(bytes: number): string {
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  if (unit === 0) return `${bytes} bytes`;
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

/** "1 client", "3 clients". */
export function countOf(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** The backed-up computer's system as people name it. */
export function systemLabel(system: string): string {
  return system === 'windows' ? 'Windows' : system === 'linux' ? 'Linux' : system;
}

/** Days a backup may be old before the region reminds the clinician. */
export const BACKUP_REMINDER_DAYS = 7;

/** Whole local calendar days from `at` to `now`. */
function daysBetween(at: Date, now: Date): number {
  const day = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.max(0, Math.round((day(now) - day(at)) / 86_400_000));
}

/** "Last backup: never", "… today", "… yesterday", "… 12 days ago". */
export function lastBackupLine(at: string | null, now: Date): string {
  const when = at === null ? null : new Date(at);
  if (when === null || Number.isNaN(when.getTime())) return 'Last backup: never';
  const days = daysBetween(when, now);
  if (days === 0) return 'Last backup: today';
  if (days === 1) return 'Last backup: yesterday';
  return `Last backup: ${days} days ago`;
}

/** The quiet reminder once the last backup is a week old or more; null before. */
export function backupReminder(at: string | null, now: Date): string | null {
  const when = at === null ? null : new Date(at);
  if (when === null || Number.isNaN(when.getTime())) return null;
  const days = daysBetween(when, now);
  if (days < BACKUP_REMINDER_DAYS) return null;
  return `Nothing has been backed up for ${days} days. A backup keeps every client, trial and video safe if this computer is lost.`;
}
