// Placeholder: makes the demo scenario videos and thumbnails when they are missing.
