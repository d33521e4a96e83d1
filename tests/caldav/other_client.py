#!/usr/bin/python3
"""Another CalDAV client for the end-to-end tests: python3-caldav writing
and reading a collection the way calendar programs do, on the other side of
a HotSync.

    other_client.py write URL        events and to-dos as clients write them
    other_client.py check URL        what the HotSync wrote parses, keeps what
                                     we wrote and carries the handheld's changes
    other_client.py edit URL         changes items the handheld made
    other_client.py check-edit URL   our changes survived the next HotSync

The login comes from ~/.netrc. Prints what it finds wrong and exits 1, or
prints "ok"."""

import datetime
import netrc
import sys
import urllib.parse

import caldav
import icalendar
import vobject

NEW_YORK = """BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:STANDARD
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
END:DAYLIGHT
END:VTIMEZONE
"""

BERLIN = """BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
"""


def vcalendar(body):
    text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other Client//Python//EN\n" + body + "END:VCALENDAR\n"
    return text.replace("\n", "\r\n")


# What the client writes: a name for each item and its iCalendar text.
ITEMS = {
    "ny": vcalendar(NEW_YORK + """BEGIN:VEVENT
UID:other-ny@example.org
DTSTAMP:20031101T000000Z
CREATED:20031101T000000Z
SEQUENCE:0
SUMMARY:Caf\u00e9 call with Zo\u00eb \u2013 \u6771\u4eac
DESCRIPTION:Agenda: cr\u00e8me br\u00fbl\u00e9e\\, then the rest
DTSTART;TZID=America/New_York:20031202T090000
DTEND;TZID=America/New_York:20031202T100000
CLASS:PUBLIC
X-OTHER-CLIENT-TAG;X-WEIGHT=3:keep me
COLOR:turquoise
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:soon
TRIGGER:-PT15M
END:VALARM
END:VEVENT
"""),
    "meeting": vcalendar("""BEGIN:VEVENT
UID:other-meeting@example.org
DTSTAMP:20031101T000000Z
SUMMARY:Planning
DTSTART:20031203T120000Z
DURATION:PT90M
LOCATION:Room 7
ORGANIZER;CN=Bob:mailto:bob@example.org
ATTENDEE;CN=Bob;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:bob@example.org
ATTENDEE;CN=ann;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:ann@example.org
ATTENDEE;CN=Carl;PARTSTAT=TENTATIVE:mailto:carl@example.org
END:VEVENT
"""),
    "holiday": vcalendar("""BEGIN:VEVENT
UID:other-holiday@example.org
DTSTAMP:20031101T000000Z
SUMMARY:Holiday \u2013 \u7bc0\u65e5
DTSTART;VALUE=DATE:20031204
DTEND;VALUE=DATE:20031205
TRANSP:TRANSPARENT
END:VEVENT
"""),
    "private": vcalendar("""BEGIN:VEVENT
UID:other-private@example.org
DTSTAMP:20031101T000000Z
SUMMARY:Doctor
DTSTART:20031205T150000Z
DTEND:20031205T160000Z
CLASS:PRIVATE
END:VEVENT
"""),
    "weekly": vcalendar(BERLIN + """BEGIN:VEVENT
UID:other-weekly@example.org
DTSTAMP:20031101T000000Z
SUMMARY:Standup
DTSTART;TZID=Europe/Berlin:20031208T080000
DTEND;TZID=Europe/Berlin:20031208T081500
RRULE:FREQ=WEEKLY;COUNT=4
EXDATE;TZID=Europe/Berlin:20031222T080000
END:VEVENT
BEGIN:VEVENT
UID:other-weekly@example.org
DTSTAMP:20031101T000000Z
RECURRENCE-ID;TZID=Europe/Berlin:20031215T080000
SUMMARY:Standup moved
DTSTART;TZID=Europe/Berlin:20031215T100000
DTEND;TZID=Europe/Berlin:20031215T101500
END:VEVENT
"""),
    "taxes": vcalendar("""BEGIN:VTODO
UID:other-taxes@example.org
DTSTAMP:20031101T000000Z
SUMMARY:File taxes
DESCRIPTION:\u00c4rger mit dem Finanzamt
DTSTART;VALUE=DATE:20031202
DUE;VALUE=DATE:20031210
PRIORITY:1
STATUS:NEEDS-ACTION
X-OTHER-CLIENT-LIST:home
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:taxes
TRIGGER;RELATED=END:-P1D
END:VALARM
END:VTODO
"""),
}


def calendar(url):
    host = urllib.parse.urlsplit(url).hostname
    login, _, password = netrc.netrc().authenticators(host)
    client = caldav.DAVClient(url=url, username=login, password=password)
    return caldav.Calendar(client=client, url=url)


def objects(cal):
    """Every event and to-do of the collection, each parsed by both of the
    client's iCalendar libraries, by UID."""
    out = {}
    for obj in cal.events() + cal.todos(include_completed=True):
        obj.load()
        data = obj.data
        parsed = icalendar.Calendar.from_ical(data)
        vobject.readOne(data)
        uid = str(parsed.walk("VEVENT")[0]["UID"]) if parsed.walk("VEVENT") else str(parsed.walk("VTODO")[0]["UID"])
        if uid in out:
            raise SystemExit("two resources hold UID " + uid)
        out[uid] = (obj, parsed, data)
    return out


def components(parsed, kind):
    return [c for c in parsed.walk() if c.name == kind]


def write(url):
    cal = calendar(url)
    for name, text in ITEMS.items():
        if "BEGIN:VTODO" in text:
            cal.save_todo(text)
        else:
            cal.save_event(text)


def check(url):
    found = objects(calendar(url))
    faults = []

    def expect(cond, what):
        if not cond:
            faults.append(what)

    ny = found.get("other-ny@example.org")
    expect(ny is not None, "the New York event is gone")
    if ny:
        e = components(ny[1], "VEVENT")[0]
        expect(str(e["SUMMARY"]) == "NY call \u2013 confirmed", "the handheld's subject: %r" % str(e["SUMMARY"]))
        expect(str(e.get("X-OTHER-CLIENT-TAG")) == "keep me", "X-OTHER-CLIENT-TAG lost")
        expect("X-WEIGHT=3" in ny[2], "the parameter of X-OTHER-CLIENT-TAG lost")
        expect(str(e.get("COLOR")) == "turquoise", "COLOR lost")
        expect(len(components(ny[1], "VALARM")) == 1, "the alarm lost")
        expect(len(components(ny[1], "VTIMEZONE")) == 1, "the VTIMEZONE lost")
        expect(e["DTSTART"].params.get("TZID") == "America/New_York", "DTSTART left its zone")
        expect(e["DTSTART"].dt.hour == 9, "DTSTART moved: %s" % e["DTSTART"].dt)
        expect("cr\u00e8me br\u00fbl\u00e9e, then the rest" in str(e.get("DESCRIPTION")), "the description changed")
    meeting = found.get("other-meeting@example.org")
    expect(meeting is not None, "the meeting is gone")
    if meeting:
        e = components(meeting[1], "VEVENT")[0]
        attendees = e.get("ATTENDEE")
        expect(len(attendees) == 3, "attendees: %r" % attendees)
        expect("ROLE=CHAIR" in meeting[2] and "PARTSTAT=TENTATIVE" in meeting[2], "attendee parameters lost")
    weekly = found.get("other-weekly@example.org")
    expect(weekly is not None, "the weekly series is gone")
    if weekly:
        events = components(weekly[1], "VEVENT")
        master = [e for e in events if "RECURRENCE-ID" not in e][0]
        expect("FREQ=WEEKLY;COUNT=4" in weekly[2], "the series' rule changed")
        exdates = weekly[2].count("EXDATE")
        expect(exdates == 2, "EXDATEs: %d (the other client's and the handheld's deletion)" % exdates)
        expect("20031229T080000" in weekly[2], "the handheld's deletion of 29 December")
        expect(str(master["SUMMARY"]) == "Standup", "the series' subject changed")
        expect(any(str(e["SUMMARY"]) == "Standup moved" for e in events), "the override lost")
    taxes = found.get("other-taxes@example.org")
    expect(taxes is not None, "the to-do is gone")
    if taxes:
        t = components(taxes[1], "VTODO")[0]
        expect(str(t.get("STATUS")) == "COMPLETED", "the handheld's completion: %r" % t.get("STATUS"))
        expect(str(t.get("X-OTHER-CLIENT-LIST")) == "home", "X-OTHER-CLIENT-LIST lost")
        expect(str(t.get("DESCRIPTION")) == "\u00c4rger mit dem Finanzamt", "the to-do's text changed")
        expect(len(components(taxes[1], "VALARM")) == 1, "the to-do's alarm lost")
    expect("other-private@example.org" in found, "the private event is gone")
    holiday = found.get("other-holiday@example.org")
    expect(holiday is not None, "the holiday is gone")
    if holiday:
        e = components(holiday[1], "VEVENT")[0]
        expect(str(e["SUMMARY"]) == "Holiday \u2013 \u7bc0\u65e5",
               "a text the handheld cannot hold, changed nowhere, was written back: %r" % str(e["SUMMARY"]))
        expect(e["DTSTART"].params.get("VALUE") == "DATE" or not hasattr(e["DTSTART"].dt, "hour"),
               "the all-day event lost its form")
    # What the handheld made: one event and one to-do of ours.
    ours = [v for k, v in found.items() if not k.startswith("other-")]
    subjects = sorted(str((components(p, "VEVENT") + components(p, "VTODO"))[0]["SUMMARY"]) for _, p, _ in ours)
    expect(subjects == ["Buy m\u00fcsli", "Dentist"], "the handheld's new items: %r" % subjects)
    return faults


def find(found, summary):
    """The resource, its parsed calendar and the component with `summary`."""
    for obj, parsed, data in found.values():
        for c in components(parsed, "VEVENT") + components(parsed, "VTODO"):
            if str(c["SUMMARY"]) == summary:
                return obj, parsed, c
    raise SystemExit("no item " + summary)


def edit(url):
    found = objects(calendar(url))
    obj, parsed, e = find(found, "Dentist")
    e["SUMMARY"] = icalendar.vText("Dentist (moved)")
    e["DTSTART"].dt += datetime.timedelta(hours=1)
    e["DTEND"].dt += datetime.timedelta(hours=1)
    e.add("X-OTHER-CLIENT-NOTE", "bring the card")
    e.add("CATEGORIES", ["Health"])
    obj.icalendar_instance = parsed
    obj.save()
    obj, parsed, t = find(found, "Buy m\u00fcsli")
    t["SUMMARY"] = icalendar.vText("Buy m\u00fcsli and tea")
    t.add("X-OTHER-CLIENT-LIST", "shopping")
    obj.icalendar_instance = parsed
    obj.save()


def check_edit(url):
    found = objects(calendar(url))
    faults = []
    _, _, e = find(found, "Dentist (moved)")
    if str(e.get("X-OTHER-CLIENT-NOTE")) != "bring the card":
        faults.append("X-OTHER-CLIENT-NOTE lost")
    text = [d for _, p, d in found.values() if e in components(p, "VEVENT")][0]
    if text.count("CATEGORIES:Health") != 1:
        faults.append("CATEGORIES lost or doubled:\n" + text)
    if "the handheld's note" not in str(e.get("DESCRIPTION")):
        faults.append("the handheld's note: %r" % e.get("DESCRIPTION"))
    _, _, t = find(found, "Buy m\u00fcsli and tea")
    if str(t.get("X-OTHER-CLIENT-LIST")) != "shopping":
        faults.append("X-OTHER-CLIENT-LIST of the handheld's to-do lost")
    if str(t.get("STATUS")) != "COMPLETED":
        faults.append("the handheld's completion: %r" % t.get("STATUS"))
    return faults


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    command, url = sys.argv[1], sys.argv[2]
    faults = []
    if command == "write":
        write(url)
    elif command == "check":
        faults = check(url)
    elif command == "edit":
        edit(url)
    elif command == "check-edit":
        faults = check_edit(url)
    else:
        raise SystemExit(__doc__)
    for f in faults:
        print(f)
    print("faults" if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
