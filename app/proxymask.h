// Keeps a proxy's password off the screen (and so out of screenshots).
#pragma once

class QLineEdit;

namespace app {

// While the field has no focus, a copy of it laid over it shows its text with
// the password as "***"; the field's own text, which runs and proxy.txt use,
// stays the real one. Focus shows the real text for editing.
void MaskProxyPassword(QLineEdit& edit);

} // namespace app
