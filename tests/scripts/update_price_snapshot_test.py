"""scripts/update-price-snapshot on a small synthetic catalogue, and the checked-in snapshot."""

import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "update-price-snapshot"
SNAPSHOT = ROOT / "core" / "prices" / "litellm_snapshot.json"
ADDITIONS = ROOT / "core" / "prices" / "additions.json"

FULL = {
    "sample_spec": {"input_cost_per_token": 0.0, "litellm_provider": "one of ...",
                    "mode": "one of: chat, embedding"},
    "claude-x-1": {
        "cache_creation_input_token_cost": 3.75e-06,
        "cache_creation_input_token_cost_above_1hr": 6e-06,
        "cache_creation_input_token_cost_above_1hr_above_200k_tokens": 1.2e-05,
        "input_cost_per_token": 3e-06,
        "input_cost_per_token_above_200k_tokens": 6e-06,
        "input_cost_per_token_above_200k_tokens_priority": 9e-06,
        "litellm_provider": "anthropic",
        "max_tokens": 64000,
        "mode": "chat",
        "output_cost_per_token": 1.5e-05,
        "search_context_cost_per_query": {"search_context_size_high": 0.01},
        "supports_vision": True,
    },
    "claude-x-1-v1:0": {"input_cost_per_token": 3e-06, "litellm_provider": "bedrock",
                        "mode": "chat"},
    "gpt-9-codex": {"cache_read_input_token_cost": 1e-07, "cache_read_input_token_cost_flex": 5e-08,
                    "input_cost_per_token": 1e-06, "input_cost_per_token_batches": 5e-07,
                    "litellm_provider": "openai", "mode": "responses",
                    "output_cost_per_token": "8e-06", "supports_reasoning": True},
    "gpt-9-unpriced": {"litellm_provider": "openai", "mode": "chat"},
    "gpt-4o-mini-tts": {"input_cost_per_token": 2.5e-06, "litellm_provider": "openai",
                        "mode": "audio_speech", "output_cost_per_token": 1e-05},
    "dall-e-9": {"input_cost_per_token": 1e-06, "litellm_provider": "openai",
                 "mode": "image_generation"},
    "o9-mini": {"input_cost_per_token": 1.1e-06, "litellm_provider": "openai", "mode": "chat",
                "output_cost_per_token": 4.4e-06},
    "gemini-2.5-pro": {"input_cost_per_token": 1.25e-06, "litellm_provider": "vertex_ai-language-models",
                       "mode": "chat", "output_cost_per_token": 1e-05,
                       "output_cost_per_token_above_200k_tokens": 1.5e-05},
    "gemini-2.0-flash": {"input_cost_per_token": 1e-07, "litellm_provider": "vertex_ai-language-models",
                         "mode": "chat"},
    "gemini/gemini-3-pro-preview": {"input_cost_per_token": 2e-06, "litellm_provider": "gemini",
                                    "mode": "chat"},
    "vertex_ai/gemini-3-pro-preview": {"input_cost_per_token": 2e-06, "litellm_provider": "vertex_ai",
                                       "mode": "chat"},
    "mistral-large": {"input_cost_per_token": 2e-06, "litellm_provider": "mistral", "mode": "chat"},
}

ADDED = {
    "_about": "Zelk's own entries",
    "gpt-9-legacy": {"input_cost_per_token": 5e-06, "litellm_provider": "openai", "mode": "chat"},
    "o9-mini": {"input_cost_per_token": 9.9, "litellm_provider": "openai", "mode": "chat"},
}


def run(*args):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], capture_output=True,
                          text=True, check=False)


class UpdatePriceSnapshotTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = Path(self.folder.name)
        self.full = self.dir / "full.json"
        self.full.write_text(json.dumps(FULL))
        self.added = self.dir / "additions.json"
        self.added.write_text(json.dumps(ADDED))

    def tearDown(self):
        self.folder.cleanup()

    def test_keeps_the_pricing_fields_of_the_selected_models(self):
        out = self.dir / "snapshot.json"
        done = run(self.full, "--commit", "abc123", "--date", "2026-12-16", "--additions",
                   self.added, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        snapshot = json.loads(out.read_text())
        about = snapshot.pop("_about")
        self.assertEqual(about["commit"], "abc123")
        self.assertEqual(about["date"], "2026-12-16")
        self.assertTrue(about["source"].endswith("/model_prices_and_context_window.json"))
        self.assertIn("Copyright (c) 2023 Berri AI", about["license"])
        self.assertEqual(snapshot, {
            "claude-x-1": {
                "cache_creation_input_token_cost": 3.75e-06,
                "cache_creation_input_token_cost_above_1hr": 6e-06,
                "cache_creation_input_token_cost_above_1hr_above_200k_tokens": 1.2e-05,
                "input_cost_per_token": 3e-06,
                "input_cost_per_token_above_200k_tokens": 6e-06,
                "litellm_provider": "anthropic",
                "mode": "chat",
                "output_cost_per_token": 1.5e-05,
            },
            # An output price that is text is no price.
            "gpt-9-codex": {"cache_read_input_token_cost": 1e-07, "input_cost_per_token": 1e-06,
                            "litellm_provider": "openai", "mode": "responses"},
            "gpt-4o-mini-tts": FULL["gpt-4o-mini-tts"],
            "o9-mini": FULL["o9-mini"],
            "gemini-2.5-pro": FULL["gemini-2.5-pro"],
            "gemini/gemini-3-pro-preview": FULL["gemini/gemini-3-pro-preview"],
            "gpt-9-legacy": ADDED["gpt-9-legacy"],
        })
        self.assertEqual(list(json.loads(out.read_text())), ["_about"] + sorted(snapshot))

    def test_refuses_what_it_cannot_use(self):
        self.full.write_text("[]")
        self.assertEqual(run(self.full, "--commit", "x").returncode, 1)
        self.full.write_text("{")
        self.assertEqual(run(self.full, "--commit", "x").returncode, 1)
        self.assertEqual(run(self.full, "--commit", "x", "--date", "16.12.2026").returncode, 2)
        self.assertEqual(run(self.full).returncode, 2)

    def test_the_checked_in_snapshot_is_the_scripts_own_output(self):
        # Made again from itself, the snapshot comes out byte for byte the same: nobody edited
        # it by hand, and every model in it passes the script's selection.
        about = json.loads(SNAPSHOT.read_text())["_about"]
        done = run(SNAPSHOT, "--commit", about["commit"], "--date", about["date"],
                   "--additions", ADDITIONS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, SNAPSHOT.read_text())


if __name__ == "__main__":
    unittest.main()
