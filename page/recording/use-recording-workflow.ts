import { useCallback, useEffect, useRef, useState } from 'react';
import { composeCombinedVideo } from '../composer/compose-combined-video';
import { waitForVideoFrame } from '../composer/video-helpers';
import type { WorkspaceOperations } from '../controller/workspace-store';
import type { AssetPaths, DesktopAppSettings, DesktopPatient } from '../host-access/app-state';
import type { Scenario } from '../scenarios/scenario-catalog';
import { sendUsageEvent } from '../telemetry/usage-telemetry';
import {
  CELEBRATION_DURATION_MS,
  combineFailureMessage,
  scenarioVideoComposerUrl,
  statusText,
} from './workflow-state';

export type RecordingWorkflowOptions = {
  activePatientId: string | null;
  scenario: Scenario;
  assetPaths: AssetPaths | null;
  deviceUuid: string | null;
  settings: DesktopAppSettings;
  onSaveComposite: WorkspaceOperations['onSaveComposite'];
};

/** The open client as the workflow's actions need it; none means nothing happens. */
type Client = Pick<DesktopPatient, 'id' | 'name'> | null;

export type RecordingWorkflow = {
  /** Drops all workflow state: stops camera tracks, recorder, revokes object URLs, clears status. */
  resetRecordingWorkflow: () => void;
  /** The save celebration overlay is shown. */
  celebrationShown: boolean;
  cameraStream: MediaStream | null;
  cameraReady: boolean;
  isRecording: boolean;
  recordedBlob: Blob | null;
  recordedUrl: string | null;
  compositeBlob: Blob | null;
  compositeUrl: string | null;
  posterBlob: Blob | null;
  hasUnsavedMedia: boolean;
  isCombining: boolean;
  isSaving: boolean;
  statusMessage: string;
  /** Attach to the live preview element; "Start recording" waits for its next frame. */
  previewRef: (video: HTMLVideoElement | null) => void;
  startCamera: (client: Client) => void;
  startRecording: (client: Client) => void;
  stopRecording: () => void;
  combineVideos: () => void;
  saveCombo: (client: Client) => void;
};

type HeldUrl = { current: string | null };

function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

/** Stops the answer recorder and every camera track, and forgets both. */
function endCamera(
  recorderRef: { current: MediaRecorder | null },
  streamRef: { current: MediaStream | null },
): void {
  const recorder = recorderRef.current;
  recorderRef.current = null;
  if (recorder) {
    stopTracks(recorder.stream);
    if (recorder.state !== 'inactive') recorder.stop();
  }
  stopTracks(streamRef.current);
  streamRef.current = null;
}

/**
 * The level detail's recording workflow: camera, answer recorder, composition and save. Owns
 * the camera stream and the object URLs it makes; all of them end on reset and when the view
 * leaves the page.
 */
export function useRecordingWorkflow(options: RecordingWorkflowOptions): RecordingWorkflow {
  const { activePatientId, scenario, assetPaths, deviceUuid, settings, onSaveComposite } = options;

  const [cameraStream, setCameraStream] = useState<MediaStream | null>(null);
  const [cameraReady, setCameraReady] = useState(false);
  const [isRecording, setIsRecording] = useState(false);
  const [recordedBlob, setRecordedBlob] = useState<Blob | null>(null);
  const [recordedUrl, setRecordedUrl] = useState<string | null>(null);
  const [compositeBlob, setCompositeBlob] = useState<Blob | null>(null);
  const [compositeUrl, setCompositeUrl] = useState<string | null>(null);
  const [posterBlob, setPosterBlob] = useState<Blob | null>(null);
  const [hasUnsavedMedia, setHasUnsavedMedia] = useState(false);
  const [isCombining, setIsCombining] = useState(false);
  const [isSaving, setIsSaving] = useState(false);
  const [statusMessage, setStatusMessage] = useState('');
  const [celebrationShown, setCelebrationShown] = useState(false);

  // Mirrors of what must be released or re-read after a wait, whatever render is current.
  const streamRef = useRef<MediaStream | null>(null);
  const recorderRef = useRef<MediaRecorder | null>(null);
  const recordedUrlRef = useRef<string | null>(null);
  const compositeUrlRef = useRef<string | null>(null);
  const compositeBlobRef = useRef<Blob | null>(null);
  const previewElementRef = useRef<HTMLVideoElement | null>(null);
  // Bumped by every reset and when the view leaves: a wait that started under an older
  // generation must not bring its result back.
  const generationRef = useRef(0);
  const cameraPendingRef = useRef(false);
  const armingRef = useRef(false);
  const celebrationTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);

  const replaceUrl = (held: HeldUrl, set: (url: string | null) => void, blob: Blob | null) => {
    if (held.current) URL.revokeObjectURL(held.current);
    held.current = blob ? URL.createObjectURL(blob) : null;
    set(held.current);
  };

  const clearComposite = () => {
    replaceUrl(compositeUrlRef, setCompositeUrl, null);
    compositeBlobRef.current = null;
    setCompositeBlob(null);
    setPosterBlob(null);
  };

  const clearAnswer = () => {
    replaceUrl(recordedUrlRef, setRecordedUrl, null);
    setRecordedBlob(null);
  };

  const releaseCamera = () => {
    endCamera(recorderRef, streamRef);
    setCameraStream(null);
  };

  const resetRecordingWorkflow = () => {
    generationRef.current += 1;
    cameraPendingRef.current = false;
    armingRef.current = false;
    clearAnswer();
    clearComposite();
    setHasUnsavedMedia(false);
    setIsRecording(false);
    setCameraReady(false);
    setIsCombining(false);
    setStatusMessage('');
    releaseCamera();
  };

  // Leaving the page ends the camera and frees the media held for display.
  useEffect(() => {
    return () => {
      generationRef.current += 1;
      endCamera(recorderRef, streamRef);
      for (const held of [recordedUrlRef, compositeUrlRef]) {
        if (held.current) URL.revokeObjectURL(held.current);
        held.current = null;
      }
      if (celebrationTimerRef.current) clearTimeout(celebrationTimerRef.current);
    };
  }, []);

  // A change of client or scenario leaves no camera armed and no status from before.
  const selection = `${activePatientId ?? ''}/${scenario.id}`;
  const [shownSelection, setShownSelection] = useState(selection);
  if (shownSelection !== selection) {
    setShownSelection(selection);
    setCameraReady(false);
    setStatusMessage('');
  }

  const previewRef = useCallback((video: HTMLVideoElement | null) => {
    previewElementRef.current = video;
  }, []);

  const startCamera = (client: Client) => {
    if (!client || cameraPendingRef.current) return;
    clearAnswer();
    clearComposite();
    setHasUnsavedMedia(true);
    cameraPendingRef.current = true;
    const generation = generationRef.current;
    const granted = (stream: MediaStream) => {
      cameraPendingRef.current = false;
      if (generation !== generationRef.current) {
        // Reset or left while asking: the camera must not stay on unseen.
        stopTracks(stream);
        return;
      }
      if (streamRef.current !== stream) stopTracks(streamRef.current);
      streamRef.current = stream;
      setCameraStream(stream);
      setCameraReady(true);
      setIsRecording(false);
      setStatusMessage(statusText.cameraReady(client.name));
    };
    const failed = () => {
      if (generation !== generationRef.current) return;
      cameraPendingRef.current = false;
      setStatusMessage(statusText.cameraFailed);
    };
    try {
      navigator.mediaDevices
        .getUserMedia({ video: { facingMode: 'user' }, audio: true })
        .then(granted, failed);
    } catch {
      failed();
    }
  };

  const startRecording = async (client: Client) => {
    if (!client || !streamRef.current || armingRef.current || recorderRef.current) return;
    const generation = generationRef.current;
    const videoNumber = scenario.id;
    armingRef.current = true;
    setStatusMessage(statusText.arming);
    try {
      await waitForVideoFrame(previewElementRef.current);
      const stream = streamRef.current;
      if (generation !== generationRef.current || !stream) return;
      const recorder = new MediaRecorder(stream);
      const chunks: Blob[] = [];
      recorder.addEventListener('dataavailable', (event) => {
        if (event.data && event.data.size > 0) chunks.push(event.data);
      });
      recorder.addEventListener('stop', () => {
        // A reset has already let go of this recorder; its answer is discarded.
        if (recorderRef.current !== recorder) return;
        const blob = new Blob(chunks, { type: recorder.mimeType || 'video/webm' });
        setRecordedBlob(blob);
        replaceUrl(recordedUrlRef, setRecordedUrl, blob);
        clearComposite();
        setHasUnsavedMedia(true);
        setStatusMessage(statusText.recorded(videoNumber));
        setIsRecording(false);
        setCameraReady(false);
        stopTracks(recorder.stream);
        recorderRef.current = null;
        if (streamRef.current === recorder.stream) streamRef.current = null;
        setCameraStream(null);
      });
      recorder.start();
      recorderRef.current = recorder;
      setIsRecording(true);
      setStatusMessage(statusText.recording(client.name));
    } catch {
      if (generation === generationRef.current) setStatusMessage(statusText.cameraFailed);
    } finally {
      if (generation === generationRef.current) armingRef.current = false;
    }
  };

  const stopRecording = () => {
    const recorder = recorderRef.current;
    if (recorder && recorder.state !== 'inactive') recorder.stop();
  };

  const combineVideos = async () => {
    if (!recordedBlob) return;
    const generation = generationRef.current;
    const scenarioVideoUrl = scenarioVideoComposerUrl(scenario, assetPaths);
    setIsCombining(true);
    setStatusMessage(statusText.combining);
    try {
      const result = await composeCombinedVideo({ scenarioVideoUrl, responseBlob: recordedBlob });
      if (generation !== generationRef.current) return;
      compositeBlobRef.current = result.videoBlob;
      setCompositeBlob(result.videoBlob);
      setPosterBlob(result.posterBlob);
      replaceUrl(compositeUrlRef, setCompositeUrl, result.videoBlob);
      setHasUnsavedMedia(true);
      setStatusMessage(statusText.combined);
    } catch (error) {
      if (generation === generationRef.current) setStatusMessage(combineFailureMessage(error));
    } finally {
      if (generation === generationRef.current) setIsCombining(false);
    }
  };

  const celebrate = async () => {
    if (celebrationTimerRef.current) clearTimeout(celebrationTimerRef.current);
    setCelebrationShown(true);
    await new Promise<void>((resolve) => {
      celebrationTimerRef.current = setTimeout(() => {
        celebrationTimerRef.current = null;
        setCelebrationShown(false);
        resolve();
      }, CELEBRATION_DURATION_MS);
    });
  };

  const saveCombo = async (client: Client) => {
    const videoBlob = compositeBlob;
    if (!client || !activePatientId || !videoBlob) return;
    const videoNumber = scenario.id;
    setIsSaving(true);
    setStatusMessage(statusText.saving);
    try {
      try {
        await onSaveComposite(activePatientId, videoNumber, videoBlob, posterBlob);
      } catch {
        // The combined video stays offered for saving; nothing is announced.
        setStatusMessage(statusText.saveFailed);
        return;
      }
      sendUsageEvent({
        deviceUuid,
        enabled: settings.shareAnonymousUsageData,
        eventType: 'video_saved',
        videoNumber,
      });
      // A reset during the save has already let go of this video; newer work stays.
      if (compositeBlobRef.current === videoBlob) {
        clearComposite();
        setHasUnsavedMedia(false);
      }
      setStatusMessage(statusText.saved);
      await celebrate();
    } finally {
      setIsSaving(false);
    }
  };

  return {
    resetRecordingWorkflow,
    celebrationShown,
    cameraStream,
    cameraReady,
    isRecording,
    recordedBlob,
    recordedUrl,
    compositeBlob,
    compositeUrl,
    posterBlob,
    hasUnsavedMedia,
    isCombining,
    isSaving,
    statusMessage,
    previewRef,
    startCamera,
    startRecording: (client) => void startRecording(client),
    stopRecording,
    combineVideos: () => void combineVideos(),
    saveCombo: (client) => void saveCombo(client),
  };
}
