import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

/**
 * The bundled scenario video with a "Full screen" button beside it. Full screen shows the scenario
 * alone for the child: no browser chrome, a large play control, and back with Escape or a click.
 * Where the engine refuses full screen, the same view covers the window instead.
 */
export function ScenarioPlayer({ src }: { src: string }) {
  const [fullScreen, setFullScreen] = useState(false);
  const openButtonRef = useRef<HTMLButtonElement>(null);
  const viewRef = useRef<HTMLDivElement>(null);

  const open = () => {
    flushSync(() => setFullScreen(true));
    const view = viewRef.current;
    if (view && document.fullscreenEnabled) view.requestFullscreen().catch(() => undefined);
  };
  const close = () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => undefined);
    setFullScreen(false);
  };

  // Back from full screen, the focus returns to the button that opened it, once the view is gone
  // and the engine has given the page back its window.
  const wasFullScreen = useRef(false);
  useEffect(() => {
    if (fullScreen) {
      wasFullScreen.current = true;
      return undefined;
    }
    if (!wasFullScreen.current) return undefined;
    wasFullScreen.current = false;
    openButtonRef.current?.focus();
    const frame = requestAnimationFrame(() => openButtonRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [fullScreen]);

  return (
    <div className="scenario-player">
      <video className="preview-video scenario-player-video" src={src} controls />
      <div className="scenario-player-actions">
        <button
          ref={openButtonRef}
          type="button"
          className="secondary-button scenario-full-screen-button"
          onClick={open}
        >
          Full screen
        </button>
      </div>
      {fullScreen ? <FullScreenScenario src={src} viewRef={viewRef} onClose={close} /> : null}
    </div>
  );
}

function FullScreenScenario({
  src,
  viewRef,
  onClose,
}: {
  src: string;
  viewRef: React.RefObject<HTMLDivElement | null>;
  onClose: () => void;
}) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const playRef = useRef<HTMLButtonElement>(null);
  const [playing, setPlaying] = useState(false);
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });

  useEffect(() => {
    playRef.current?.focus();
    const view = viewRef.current;
    let wasFullScreen = false;
    // Leaving full screen by the engine's own Escape, or any other way, closes the view too.
    const followEngine = () => {
      if (document.fullscreenElement === view) wasFullScreen = true;
      else if (wasFullScreen) closeRef.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      closeRef.current();
    };
    document.addEventListener('fullscreenchange', followEngine);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('fullscreenchange', followEngine);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [viewRef]);

  const play = () => {
    const video = videoRef.current;
    if (!video) return;
    if (video.ended) video.currentTime = 0;
    video.play().catch(() => setPlaying(false));
  };

  return (
    <div
      ref={viewRef}
      className="scenario-full-screen"
      role="dialog"
      aria-modal="true"
      aria-label="Scenario video, full screen"
      tabIndex={-1}
      onClick={onClose}
    >
      <video
        ref={videoRef}
        className="scenario-full-screen-video"
        preload="auto"
        src={src}
        playsInline
        onPlay={() => {
          setPlaying(true);
          // The play control goes away while playing: the view keeps the focus for Escape.
          viewRef.current?.focus();
        }}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
      />
      {playing ? null : (
        <>
          <button
            ref={playRef}
            type="button"
            className="scenario-full-screen-play"
            onClick={(event) => {
              event.stopPropagation();
              play();
            }}
          >
            <span className="scenario-full-screen-play-icon" aria-hidden="true" />
            Play
          </button>
          <p className="scenario-full-screen-hint">Press Escape or click to return</p>
        </>
      )}
    </div>
  );
}
