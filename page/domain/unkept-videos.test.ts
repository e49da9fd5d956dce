import { describe, expect, it } from 'vitest';
import type { DesktopPatientProgress } from './records';
import { findUnkeptVideos, type MediaFile } from './unkept-videos';

const dir = '/data/patients/c1';
const file = (name: string): MediaFile => ({ name, path: `${dir}/${name}`, size: 10 });
// 1_700_000_000 s is 2023-11-14T22:13:20Z.
const at = (seconds: number) => new Date(seconds * 1000).toISOString();
const record = (levelId: number, fields: Partial<DesktopPatientProgress>) => ({
  patientId: 'c1',
  levelId,
  completed: true,
  ...fields,
});

type Case = [
  files: string[],
  records: DesktopPatientProgress[],
  found: Array<[video: string, poster: string | null]>,
];

describe('findUnkeptVideos', () => {
  it.each<[string, ...Case]>([
    [
      'a video and its poster with no record',
      ['level-7-composite-1700000100.webm', 'level-7-composite-poster-1700000101.png'],
      [],
      [['level-7-composite-1700000100.webm', 'level-7-composite-poster-1700000101.png']],
    ],
    [
      'a video newer than the last practice, without a poster',
      ['level-7-composite-1700000100.webm', 'level-7-composite-1700000200.webm'],
      [
        record(7, {
          compositePath: `${dir}/level-7-composite-1700000100.webm`,
          lastPracticedAt: at(1700000101),
        }),
      ],
      [['level-7-composite-1700000200.webm', null]],
    ],
    [
      'a replaced take older than the last practice is left alone',
      ['level-7-composite-1700000100.webm', 'level-7-composite-1700000200.webm'],
      [
        record(7, {
          compositePath: `${dir}/level-7-composite-1700000200.webm`,
          lastPracticedAt: at(1700000201),
        }),
      ],
      [],
    ],
    [
      'a named video, and one of a Windows path, are kept already',
      ['level-3-composite-1700000100.webm', 'level-4-composite-1700000100-1.mp4'],
      [
        record(3, { compositePath: `${dir}/level-3-composite-1700000100.webm` }),
        record(4, { compositePath: 'C:\\data\\level-4-composite-1700000100-1.mp4' }),
      ],
      [],
    ],
    [
      "a poster goes with its own video, not with the scenario's next one",
      [
        'level-7-composite-1700000100.webm',
        'level-7-composite-1700000300.webm',
        'level-7-composite-poster-1700000301.png',
      ],
      [],
      [
        ['level-7-composite-1700000300.webm', 'level-7-composite-poster-1700000301.png'],
        ['level-7-composite-1700000100.webm', null],
      ],
    ],
    [
      'other files are no videos',
      ['level-7-recording-1700000100.webm', 'progress-report-a-b.pdf', 'level-x-composite-1.webm'],
      [],
      [],
    ],
    [
      'a record without a practice time does not hide a newer video',
      ['level-9-composite-1700000100.webm'],
      [record(9, { completed: true })],
      [['level-9-composite-1700000100.webm', null]],
    ],
  ])('%s', (_, files, records, found) => {
    const unkept = findUnkeptVideos(files.map(file), records);
    expect(unkept.map((video) => [video.video.name, video.poster?.name ?? null])).toEqual(found);
  });

  it('reads the scenario, the time and the type from the name', () => {
    const [video] = findUnkeptVideos([file('level-12-composite-1700000100-2.mp4')], []);
    expect(video).toMatchObject({ levelId: 12, savedAt: 1700000100000, mimeType: 'video/mp4' });
    expect(video.video.path).toBe(`${dir}/level-12-composite-1700000100-2.mp4`);
  });
});
