export type UsageEventType = 'video_opened' | 'video_saved';

export type UsageEvent = {
  deviceUuid: string | null | undefined;
  enabled: boolean;
  eventType: UsageEventType;
  videoNumber: number;
};

export type TelemetrySettings = {
  url: string | undefined;
  anonKey: string | undefined;
};

export const TELEMETRY_TIMEOUT_MS = 2500;

/** The table's REST address for a project URL (one trailing "/" removed), or null when unset. */
export function telemetryEndpointFor(url: string | undefined): string | null {
  if (!url) return null;
  return `${url.endsWith('/') ? url.slice(0, -1) : url}/rest/v1/desktop_telemetry`;
}

/**
 * Builds a best-effort event sender for the given settings. The sender starts at most one POST,
 * returns at once, and never throws or rejects.
 */
export function createUsageEventSender(
  settings: TelemetrySettings,
  timeoutMs: number = TELEMETRY_TIMEOUT_MS,
): (event: UsageEvent) => void {
  const endpoint = telemetryEndpointFor(settings.url);
  const anonKey = settings.anonKey;
  return (event) => {
    try {
      if (!event.enabled || !event.deviceUuid || !endpoint || !anonKey) return;
      if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
      if (!Number.isFinite(event.videoNumber) || event.videoNumber < 1) return;

      const controller = typeof AbortController === 'function' ? new AbortController() : null;
      const timer = controller ? setTimeout(() => controller.abort(), timeoutMs) : null;
      fetch(endpoint, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          apikey: anonKey,
          Authorization: `Bearer ${anonKey}`,
          Prefer: 'return=minimal',
        },
        body: JSON.stringify({
          device_uuid: event.deviceUuid,
          event_type: event.eventType,
          video_number: event.videoNumber,
        }),
        signal: controller?.signal,
      })
        .catch(() => undefined)
        .finally(() => {
          if (timer !== null) clearTimeout(timer);
        });
    } catch {
      // A fetch that throws synchronously is as silent as one that rejects.
    }
  };
}

/** Offers one usage event to the telemetry service configured at build time. */
export const sendUsageEvent = createUsageEventSender({
  url: import.meta.env.VITE_SUPABASE_URL as string | undefined,
  anonKey: import.meta.env.VITE_SUPABASE_ANON_KEY as string | undefined,
});
