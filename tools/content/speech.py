#!/usr/bin/env python3
"""Writes the sound recipes of every spoken line under Data-source/Game/sound/speak/: the dialogue of the
chapters' string tables (each line's sound name and subtitle, spoken in the voice of its speaker letter),
the passengers' greetings and cash sentences in eight voices, and the driver's greetings. Run by hand after
changing a line; the build renders the recipes with espeak-ng."""
import os
import re
import sys

from recipes import GAME, write as write_source

# Speaker letter: espeak-ng voice, pitch, words a minute.
SPEAKERS = {
    'J': ('en-us', 32, 150),     # Jakob, the tutor
    'L': ('en-us+f3', 62, 165),  # Lena at the depot
    'I': ('en+f4', 70, 140),  # Ines, the passenger
    'P': ('en', 45, 160),     # the player
    'A': ('en-us+m3', 55, 160),  # first passer-by
    'B': ('en+f2', 50, 155),  # second passer-by
}

LINE = re.compile(r"'([A-Z][0-9A-Z]{3})'\s+\"(sound/speak/[^\"]+)\"\s*\{\s*'SUBT'\s+\"((?:[^\"\\]|\\.)*)\"\s*\}")

def recipe(text, voice, pitch, speed):
    # Speech stays at the synthesizer's own rate, which keeps its whole band, and within half the range, so
    # that a line heard over the engine and the street does not clip.
    text = text.replace('\\"', "'")
    return 'rate 22050\nvolume 0.5\nlayer\nspeak "%s"\nvoice %s\npitch %d\nspeed %d\n' % (text, voice, pitch, speed)

def write(name, text):
    write_source(name + '.sound', text)

def strings(name):
    with open(os.path.join(GAME, 'game', name + '.strings')) as file:
        return file.read()

def main():
    count = 0
    for table in ['Tutorial'] + ['Chapter%d' % n for n in range(1, 10)]:
        for speaker, name, subtitle in LINE.findall(strings(table)):
            voice, pitch, speed = SPEAKERS[speaker[0]]
            write(name, recipe(subtitle, voice, pitch, speed))
            count += 1

    # Passengers: four voices a gender; greetings by time of day (two ways each) and six neutral ones, and
    # nine cash sentences, the neutral and cash ones as the subtitles read.
    subtitles = strings('Subtitles')
    said = dict(re.findall(r"'([A-Z0-9]{4})'\s+\"([^\"]+)\"", subtitles))
    greetings = {'morning1': said['MORN'], 'morning2': "Morning, driver!", 'day1': said['GDAY'], 'day2': "Hello, good day.",
                 'evening1': said['EVEN'], 'evening2': "Evening, driver."}
    for n in range(1, 7):
        greetings['neutral%d' % n] = said['NT%02d' % n]
    for gender, variant in (('male', 'm'), ('female', 'f')):
        for voice in range(1, 5):
            espeak = 'en-us+%s%d' % (variant, voice) if voice % 2 else 'en+%s%d' % (variant, voice)
            pitch = (35 if gender == 'male' else 60) + 6 * voice
            folder = 'sound/speak/passenger/%s%d' % (gender, voice)
            for key, text in greetings.items():
                write('%s/greetings/%s' % (folder, key), recipe(text, espeak, pitch, 160))
                count += 1
            for n in range(1, 10):
                write('%s/pay/cash%d' % (folder, n), recipe(said['CS%02d' % n], espeak, pitch, 160))
                count += 1

    # The driver's greetings to the waiting passengers, in the player's voice.
    driver = {'friendly1': "Good day! Come on in.", 'friendly2': "Welcome aboard!", 'friendly3': "Hello there, nice to see you.",
              'neutral1': "Hello.", 'neutral2': "Tickets, please.", 'neutral3': "Step inside, please.",
              'unfriendly1': "Come on, hurry up.", 'unfriendly2': "I haven't got all day.", 'unfriendly3': "In or out?"}
    voice, pitch, speed = SPEAKERS['P']
    for key, text in driver.items():
        write('sound/speak/driver/' + key, recipe(text, voice, pitch, speed))
        count += 1

    print('%d spoken sounds' % count)
    return 0

if __name__ == '__main__':
    sys.exit(main())
