/** How far the combined video has come, shown beside the status line while combining. */
export function CombineProgress({ progress }: { progress: number | null }) {
  const percent = Math.round(Math.min(1, Math.max(0, progress ?? 0)) * 100);
  return (
    <div
      className="combine-progress"
      role="progressbar"
      aria-label="Combined video progress"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      {/* Moved, not resized: the engine animates a move without laying out the page. */}
      <div
        className="combine-progress-fill"
        style={{ transform: `translateX(${percent - 100}%)` }}
      />
    </div>
  );
}
