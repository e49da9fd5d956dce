// Test-only entry: the level detail with its workflow and celebration, as the main view mounts
// them, in browser mode (no host). Probes on window let the test watch camera and saves.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { DesktopPatient, DesktopPatientProgress } from '../../page/host-access/app-state';
import type { PlaybackRequest } from '../../page/domain/playback';
import { LevelDetail } from '../../page/recording/level-detail';
import { SaveCelebration } from '../../page/recording/save-celebration';
import { useRecordingWorkflow } from '../../page/recording/use-recording-workflow';
import { findScenario } from '../../page/scenarios/scenario-catalog';
import '../../page/style/app.css';

type SavedCombo = { levelId: number; videoType: string; videoBytes: number; posterBytes: number };

const probes = {
  streams: [] as MediaStream[],
  saves: [] as SavedCombo[],
  failNextSave: false,
  playback: null as PlaybackRequest | null,
  /** Every track the page ever got from the camera has ended. */
  cameraOff: () =>
    probes.streams.length > 0 &&
    probes.streams.every((stream) => stream.getTracks().every((t) => t.readyState === 'ended')),
};

declare global {
  interface Window {
    levelProbes: typeof probes;
  }
}
window.levelProbes = probes;

const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints) => {
  const stream = await getUserMedia(constraints);
  probes.streams.push(stream);
  return stream;
};

const client: DesktopPatient = {
  id: '6f1c2b8e-4a57-4d1e-9c3a-2f5e7d8b9a01',
  name: 'Maya Jensen',
  notes: '',
  createdAt: '2026-12-14T10:00:00.000Z',
  updatedAt: '2026-12-14T10:00:00.000Z',
};
const scenario = findScenario(7);

function Detail() {
  const [progress, setProgress] = useState<DesktopPatientProgress | null>(null);
  const workflow = useRecordingWorkflow({
    client,
    scenario,
    assetPaths: null,
    deviceUuid: null,
    settings: { shareAnonymousUsageData: false },
    onSaveComposite: async (patientId, levelId, video, poster) => {
      if (probes.failNextSave) {
        probes.failNextSave = false;
        throw new Error('refused');
      }
      probes.saves.push({
        levelId,
        videoType: video.type,
        videoBytes: video.size,
        posterBytes: poster?.size ?? 0,
      });
      // Browser mode keeps no files: the scenario is done without a saved path.
      setProgress({ patientId, levelId, completed: true });
    },
  });
  return (
    <div className="content content-detail-mode">
      <LevelDetail
        workflow={workflow}
        detailOpen
        scenario={scenario}
        client={client}
        selectedProgress={progress}
        assetPaths={null}
        onBackToVideoSelection={() => undefined}
        onBackToMainMenu={() => undefined}
        onWatchVideo={(playback) => (probes.playback = playback)}
      />
      <SaveCelebration shown={workflow.state.celebrationShown} />
    </div>
  );
}

function Harness() {
  const [mounted, setMounted] = useState(true);
  const celebrationOnly = new URLSearchParams(location.search).has('celebration');
  if (celebrationOnly) return <SaveCelebration shown />;
  return (
    <>
      <button type="button" onClick={() => setMounted(false)}>
        Leave the page
      </button>
      {mounted ? <Detail /> : null}
    </>
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
