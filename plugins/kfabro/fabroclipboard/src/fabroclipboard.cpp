// The clipboard add-on module. Its subsystems live in the static libraries it
// links; the host reaches it through the exported entry alone.
