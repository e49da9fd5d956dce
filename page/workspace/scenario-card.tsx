import { memo, useEffect, useState } from 'react';
import { capturePosterFrame } from '../composer/poster-capture';
import type { AssetPaths } from '../host-access/app-state';
import type { Scenario } from '../scenarios/scenario-catalog';
import { thumbnailLocation } from './library';

export type ScenarioCardProps = {
  scenario: Scenario;
  completed: boolean;
  assetPaths: AssetPaths | null;
  selected: boolean;
  onSelect: () => void;
  clickableThumbnail: boolean;
  compositeVideoSrc: string | null;
  compositePosterSrc: string | null;
  onPlayComposite?: (() => void) | null;
  onDelete?: (() => void) | null;
  /** The scenario's goal is mastered: a mark beside the card's done state. */
  mastered?: boolean;
};

/** One scenario of the library: thumbnail, title, prompt, chips and its actions. */
export const ScenarioCard = memo(function ScenarioCard({
  scenario,
  completed,
  assetPaths,
  selected,
  onSelect,
  clickableThumbnail,
  compositeVideoSrc,
  compositePosterSrc,
  onPlayComposite,
  onDelete,
  mastered = false,
}: ScenarioCardProps) {
  const thumbClickable = clickableThumbnail || !!onPlayComposite;
  const thumbnailSrc = thumbnailLocation(scenario, assetPaths);
  const onThumbClick = () => {
    if (onPlayComposite) onPlayComposite();
    else if (clickableThumbnail) onSelect();
  };
  return (
    <article className={selected ? 'scenario-card selected-card' : 'scenario-card'}>
      <button
        type="button"
        className={thumbClickable ? 'scenario-thumb scenario-thumb-button' : 'scenario-thumb'}
        onClick={onThumbClick}
      >
        {compositeVideoSrc ? (
          <CompositeThumbnail
            videoSrc={compositeVideoSrc}
            posterSrc={compositePosterSrc}
            title={scenario.title}
          />
        ) : thumbnailSrc ? (
          <img
            className="scenario-thumb-image"
            src={thumbnailSrc}
            alt={`${scenario.title} thumbnail`}
            decoding="async"
          />
        ) : (
          <span className="scenario-placeholder">Bundled preview</span>
        )}
      </button>
      <div className="scenario-body">
        <h3>{scenario.title}</h3>
        <p>{scenario.prompt}</p>
        <div className="chip-row">
          <span>{scenario.setting}</span>
          <span>{scenario.speakerType}</span>
          <span>Difficulty {scenario.difficulty}</span>
        </div>
        {mastered ? <p className="scenario-mastered-mark">Mastered</p> : null}
      </div>
      <div className="scenario-card-actions">
        <button
          type="button"
          className={completed ? 'scenario-card-button' : 'scenario-card-button secondary-button'}
          onClick={onSelect}
        >
          {completed ? 'Edit' : 'Open'}
        </button>
        {completed && onDelete ? (
          <button type="button" className="scenario-delete-link" onClick={onDelete}>
            Delete
          </button>
        ) : null}
      </div>
    </article>
  );
});

type CapturedPoster = { videoSrc: string; url: string | null };

/**
 * The saved poster of a combined video, or a poster captured from the video itself when none
 * was saved. A capture is abandoned when either source changes or the card goes away.
 */
export function CompositeThumbnail({
  videoSrc,
  posterSrc,
  title,
}: {
  videoSrc: string;
  posterSrc: string | null;
  title: string;
}) {
  const [captured, setCaptured] = useState<CapturedPoster | null>(null);

  useEffect(() => {
    if (posterSrc) return;
    let abandoned = false;
    let objectUrl: string | null = null;
    capturePosterFrame(videoSrc).then(
      (png) => {
        if (abandoned) return;
        objectUrl = URL.createObjectURL(png);
        setCaptured({ videoSrc, url: objectUrl });
      },
      () => {
        if (!abandoned) setCaptured({ videoSrc, url: null });
      },
    );
    return () => {
      abandoned = true;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      setCaptured(null);
    };
  }, [videoSrc, posterSrc]);

  const src = posterSrc ?? (captured?.videoSrc === videoSrc ? captured.url : null);
  if (!src) return <span className="scenario-placeholder">Combined video preview</span>;
  return <img className="scenario-thumb-image" src={src} alt={`${title} combined video preview`} />;
}
