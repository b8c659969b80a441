"""What the content scripts share: where the game's sources lie and how a recipe is written there."""
import os

GAME = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'Data-source', 'Game')

def write(path, text):
    """Writes a source below Data-source/Game/ (the path relative to it, with its extension)."""
    full = os.path.join(GAME, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', newline='\n') as file:
        file.write(text)

def write_all(recipes, extension):
    """Writes every recipe of a table of resource name to text."""
    for name, text in recipes.items():
        write(name + extension, text)
