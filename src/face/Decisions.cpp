#include "face/Decisions.h"

namespace upd {

std::wstring AnswerText(Answer answer) {
    switch (answer) {
        case Answer::Ok: return L"OK";
        case Answer::Cancel: return L"Abbrechen";
        case Answer::Retry: return L"Wiederholen";
        case Answer::Yes: return L"Ja";
        case Answer::No: return L"Nein";
        case Answer::Continue: return L"Weiter";
    }
    return {};
}

}  // namespace upd
