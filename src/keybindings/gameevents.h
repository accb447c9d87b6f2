// The 28 spell-casting events whose bindings the program keeps: for each of
// the four spells, normal, self, smart and smart-plus-self casts.
#pragma once

#include <tuple>

#include "json/json.h"
#include "keybindings/binding.h"

namespace keybindings {

// Holds seven bindings for each of four spell numbers, and converts to and from JSON through
// jsonFields(). A default Binding has no keys, and its MarshalJSON gives an empty JSON string.
// Reading an empty string leaves a Binding as it was, so decoding into a GameEvents already in use
// can keep old keys; start from a fresh one to see only what the text holds.
struct GameEvents {
  Binding Cast1;
  Binding NormalCast1;
  Binding SelfCast1;
  Binding SmartCast1;
  Binding SmartCastWithIndicator1;
  Binding SmartPlusSelfCast1;
  Binding SmartPlusSelfCastWithIndicator1;
  Binding Cast2;
  Binding NormalCast2;
  Binding SelfCast2;
  Binding SmartCast2;
  Binding SmartCastWithIndicator2;
  Binding SmartPlusSelfCast2;
  Binding SmartPlusSelfCastWithIndicator2;
  Binding Cast3;
  Binding NormalCast3;
  Binding SelfCast3;
  Binding SmartCast3;
  Binding SmartCastWithIndicator3;
  Binding SmartPlusSelfCast3;
  Binding SmartPlusSelfCastWithIndicator3;
  Binding Cast4;
  Binding NormalCast4;
  Binding SelfCast4;
  Binding SmartCast4;
  Binding SmartCastWithIndicator4;
  Binding SmartPlusSelfCast4;
  Binding SmartPlusSelfCastWithIndicator4;

  // The order here is the order of the keys when encoded.
  static constexpr auto jsonFields() {
    // A member needs an entry here to be read or written; one left out would still count in
    // operator==. All members have the same type, so the compiler accepts a key paired with the
    // wrong member: check both the name and the number when editing. Decoding also matches keys
    // regardless of case, so no two keys may differ in case alone.
    return std::tuple{
        json::Field("evtCastSpell1", &GameEvents::Cast1),
        json::Field("evtNormalCastSpell1", &GameEvents::NormalCast1),
        json::Field("evtSelfCastSpell1", &GameEvents::SelfCast1),
        json::Field("evtSmartCastSpell1", &GameEvents::SmartCast1),
        json::Field("evtSmartCastWithIndicatorSpell1", &GameEvents::SmartCastWithIndicator1),
        json::Field("evtSmartPlusSelfCastSpell1", &GameEvents::SmartPlusSelfCast1),
        json::Field("evtSmartPlusSelfCastWithIndicatorSpell1", &GameEvents::SmartPlusSelfCastWithIndicator1),
        json::Field("evtCastSpell2", &GameEvents::Cast2),
        json::Field("evtNormalCastSpell2", &GameEvents::NormalCast2),
        json::Field("evtSelfCastSpell2", &GameEvents::SelfCast2),
        json::Field("evtSmartCastSpell2", &GameEvents::SmartCast2),
        json::Field("evtSmartCastWithIndicatorSpell2", &GameEvents::SmartCastWithIndicator2),
        json::Field("evtSmartPlusSelfCastSpell2", &GameEvents::SmartPlusSelfCast2),
        json::Field("evtSmartPlusSelfCastWithIndicatorSpell2", &GameEvents::SmartPlusSelfCastWithIndicator2),
        json::Field("evtCastSpell3", &GameEvents::Cast3),
        json::Field("evtNormalCastSpell3", &GameEvents::NormalCast3),
        json::Field("evtSelfCastSpell3", &GameEvents::SelfCast3),
        json::Field("evtSmartCastSpell3", &GameEvents::SmartCast3),
        json::Field("evtSmartCastWithIndicatorSpell3", &GameEvents::SmartCastWithIndicator3),
        json::Field("evtSmartPlusSelfCastSpell3", &GameEvents::SmartPlusSelfCast3),
        json::Field("evtSmartPlusSelfCastWithIndicatorSpell3", &GameEvents::SmartPlusSelfCastWithIndicator3),
        json::Field("evtCastSpell4", &GameEvents::Cast4),
        json::Field("evtNormalCastSpell4", &GameEvents::NormalCast4),
        json::Field("evtSelfCastSpell4", &GameEvents::SelfCast4),
        json::Field("evtSmartCastSpell4", &GameEvents::SmartCast4),
        json::Field("evtSmartCastWithIndicatorSpell4", &GameEvents::SmartCastWithIndicator4),
        json::Field("evtSmartPlusSelfCastSpell4", &GameEvents::SmartPlusSelfCast4),
        json::Field("evtSmartPlusSelfCastWithIndicatorSpell4", &GameEvents::SmartPlusSelfCastWithIndicator4)};
  }

  // Compares the key lists member by member, in order and byte for byte: "[Shift][q]" differs from
  // "[q][Shift]" and from "[shift][q]".
  bool operator==(const GameEvents&) const = default;
};

}  // namespace keybindings
