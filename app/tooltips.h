// The hints on the controls whose effect their caption does not say.
#pragma once

class TMainForm;

namespace app {

// After the controls' ranges are set: a hint names the range it allows.
void SetToolTips(TMainForm& form);

} // namespace app
