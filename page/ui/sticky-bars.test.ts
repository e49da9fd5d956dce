import { describe, expect, it } from 'vitest';
import { planStickyBars, type BarBox } from './sticky-bars';

describe('planStickyBars', () => {
  const bar = (height: number, stickyTop = 0, shown = true): BarBox => ({
    height,
    stickyTop,
    shown,
  });

  it.each<[string, BarBox[], number, boolean[], number]>([
    ['a short bar stays and pads the scroll', [bar(90, 24)], 920, [true], 114],
    ['exactly a quarter with its offset stays', [bar(63, 24)], 348, [true], 87],
    ['a bar taller than a quarter is released', [bar(150, 24)], 540, [false], 0],
    ['its offset counts toward the quarter', [bar(80, 24)], 400, [false], 0],
    ['a hidden bar neither sticks nor pads', [bar(60, 0, false), bar(70)], 920, [false, true], 70],
    ['no bars, no padding', [], 700, [], 0],
  ])('%s', (_name, bars, viewHeight, stuck, offset) => {
    expect(planStickyBars(bars, viewHeight)).toEqual({ stuck, offset });
  });
});
