import { afterEach, describe, expect, it } from 'vitest';
import { joinPath, normalizeSlashes, toFileUrl, toMediaUrl } from './paths';

afterEach(() => {
  delete window.__OMBREVO_HOST__;
});

describe('joinPath', () => {
  it.each<[string, Array<string | null | undefined>, string]>([
    [
      'windows folder with trailing separator',
      ['C:\\Data\\scenarios\\', 'level7.mp4'],
      'C:\\Data\\scenarios\\level7.mp4',
    ],
    [
      'posix pieces with doubled slashes',
      ['/srv/media//', '//level7.png'],
      '/srv/media/level7.png',
    ],
    ['root folder', ['/', 'level7.png'], '/level7.png'],
    ['no pieces', [], ''],
    ['only empty pieces', ['', null, undefined], ''],
    ['inner forward slash kept', ['C:\\Data', 'sub/level1.mp4'], 'C:\\Data\\sub/level1.mp4'],
    [
      'backslash mode strips both kinds at the edges',
      ['C:\\Data/', '\\/x/\\', 'y.png'],
      'C:\\Data\\x\\y.png',
    ],
    ['slash mode leaves backslashes alone', ['/srv', '\\x\\', 'y'], '/srv/\\x\\/y'],
    ['empty pieces skipped between', ['/srv', '', null, 'a'], '/srv/a'],
    ['backslash anywhere in the first piece decides', ['share/a\\b', 'c'], 'share/a\\b\\c'],
  ])('%s', (_name, pieces, expected) => {
    expect(joinPath(...pieces)).toBe(expected);
  });
});

describe('toFileUrl and toMediaUrl without the bridge', () => {
  it.each<[string, string]>([
    ['C:\\Media\\My Clips\\a.mp4', 'file:///C:/Media/My%20Clips/a.mp4'],
    ['d:/clips/ü #1.webm', 'file:///d:/clips/%C3%BC%20#1.webm'],
    ['\\\\server\\share\\a.mp4', '/server/share/a.mp4'],
    ['/srv//media\\a.png', '/srv/media/a.png'],
    ['C:relative\\a.mp4', 'C:relative/a.mp4'],
  ])('%s -> %s', (path, expected) => {
    expect(toFileUrl(path)).toBe(expected);
    expect(toMediaUrl(path)).toBe(expected);
  });

  it.each(['http://x/a//b', 'https://x/a', 'blob:http://x/1', 'data:video/webm;base64,AA=='])(
    'web URL %s passes unchanged',
    (url) => {
      expect(toMediaUrl(url)).toBe(url);
      expect(normalizeSlashes(url)).toBe(url);
    },
  );

  it('matches schemes case-sensitively at the start only', () => {
    expect(toMediaUrl('HTTP://x//a')).toBe('HTTP:/x/a');
    expect(normalizeSlashes('/a/http://b')).toBe('/a/http:/b');
  });

  it.each([null, undefined, ''])('gives none for %j', (value) => {
    expect(toMediaUrl(value)).toBeNull();
  });
});

describe('with the bridge conversion', () => {
  it('hands every local path to the bridge and keeps web URLs', () => {
    const seen: string[] = [];
    window.__OMBREVO_HOST__ = {
      invoke: () => Promise.resolve(null),
      convertFileSrc: (path) => {
        seen.push(path);
        return `http://asset.localhost/${encodeURIComponent(path)}`;
      },
    };
    expect(toFileUrl('C:\\A b\\c.mp4')).toBe('http://asset.localhost/C%3A%5CA%20b%5Cc.mp4');
    expect(toMediaUrl('relative//x')).toBe('http://asset.localhost/relative%2F%2Fx');
    expect(toMediaUrl('blob:abc')).toBe('blob:abc');
    expect(toMediaUrl('data:,x')).toBe('data:,x');
    expect(seen).toEqual(['C:\\A b\\c.mp4', 'relative//x']);
  });

  it('falls back to the local form when the bridge has no conversion', () => {
    window.__OMBREVO_HOST__ = { invoke: () => Promise.resolve(null) };
    expect(toFileUrl('C:\\x.mp4')).toBe('file:///C:/x.mp4');
  });
});
